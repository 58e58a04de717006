/*
 * Lets audio.c use the settings that audio_tables.c defines.
 */
#ifndef EXAMPLE_FIRMWARE_AUDIO_H
#define EXAMPLE_FIRMWARE_AUDIO_H

/* The patch overwrites these bytes in flash, so its own copy must keep this layout. */
struct audio_limits {
    unsigned char steps;         /* volume levels 0 .. steps - 1 */
    unsigned char default_level;
    unsigned short beep_hz;
};

extern const struct audio_limits audio_limits;
extern const unsigned short volume_gain_table[];
extern const char firmware_id[];

int audio_gain_for_level(int level);

#endif
