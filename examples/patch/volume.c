/* The example patch: sixteen volume levels instead of eight.
 *
 * The firmware keeps the number of levels in its audio limits at 0xA0000400
 * and looks the codec gain up in a table of eight entries. The patch rewrites
 * the limits and puts a new gain function with a table of sixteen entries in
 * free flash at 0xA00F0000; hook.S sends the old function there. */

struct audio_limits {
    unsigned char steps;
    unsigned char default_level;
    unsigned short beep_hz;
};

/* Replaces the firmware's audio limits in place (0xA0000400). */
const struct audio_limits audio_limits __attribute__((section(".patch.audio_limits"))) = {
    .steps = 16,
    .default_level = 6,
    .beep_hz = 1000,
};

static const unsigned short gain_table[16] = {
    0x0000, 0x0100, 0x0200, 0x0300, 0x0400, 0x0580, 0x0700, 0x0900,
    0x0B00, 0x0D80, 0x1000, 0x1300, 0x1600, 0x1A00, 0x1E00, 0x2400,
};

int audio_gain_for_level_patched(int level)
{
    if (level < 0)
        level = 0;
    if (level >= audio_limits.steps)
        level = audio_limits.steps - 1;
    return gain_table[level];
}
