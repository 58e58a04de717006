/* The example firmware's audio code: the function that the example patch
 * replaces, and a main loop that keeps it in use. */
#include "audio.h"

/* Codec gain register of the imaginary phone. */
#define CODEC_GAIN (*(volatile unsigned short *)0x90000010u)
/* Volume keys: the level the user asked for. */
#define KEYPAD_LEVEL (*(volatile unsigned char *)0x90000020u)

/* Placed at 0xA0001230 by firmware.ld. */
__attribute__((section(".text.audio_gain_for_level"), noinline))
int audio_gain_for_level(int level)
{
    if (level < 0)
        level = 0;
    if (level >= audio_limits.steps)
        level = audio_limits.steps - 1;
    return volume_gain_table[level];
}

int main(void)
{
    CODEC_GAIN = (unsigned short)audio_gain_for_level(audio_limits.default_level);
    for (;;)
        CODEC_GAIN = (unsigned short)audio_gain_for_level(KEYPAD_LEVEL);
}
