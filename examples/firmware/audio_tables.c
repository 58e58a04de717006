/* Read-only settings of the example firmware's audio code. They live in a
 * file of their own so that the code in audio.c loads them from flash at run
 * time instead of folding the values in: a patch that rewrites them in flash
 * changes what the code does. */
#include "audio.h"

/* Placed at 0xA0000400 by firmware.ld. */
const struct audio_limits audio_limits __attribute__((section(".rodata.audio_limits"))) = {
    .steps = 8,
    .default_level = 4,
    .beep_hz = 1000,
};

const unsigned short volume_gain_table[8] = {
    0x0000, 0x0200, 0x0400, 0x0700, 0x0B00, 0x1000, 0x1600, 0x2000,
};

const char firmware_id[] __attribute__((section(".rodata.firmware_id"))) =
    "EXAMPLE PHONE R1A081";
