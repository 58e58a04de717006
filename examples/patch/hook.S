@ Goes over the first 8 bytes of the firmware's audio_gain_for_level() at
@ 0xA0001230: a jump to the new version in free flash. r0 (the level) and lr
@ are left alone, so the new function returns straight to the caller.

        .syntax unified
        .thumb
        .section .hook, "ax", %progbits

        .global audio_gain_for_level_hook
        .thumb_func
audio_gain_for_level_hook:
        ldr     r3, 1f                  @ Thumb address of the new function
        bx      r3
        .balign 4
1:      .word   audio_gain_for_level_patched
