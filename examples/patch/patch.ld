/* Where the example patch goes in the phone: three sections at fixed
 * addresses, each in a loadable segment of its own. The ELF and program
 * headers are not part of any segment, so only patch bytes are loaded. */
ENTRY(audio_gain_for_level_hook)

PHDRS
{
    limits PT_LOAD;
    hook   PT_LOAD;
    text   PT_LOAD;
}

SECTIONS
{
    /* The firmware's audio limits, rewritten in place. */
    .audio_limits 0xA0000400 : { KEEP(*(.patch.audio_limits)) } :limits

    /* The start of the firmware's audio_gain_for_level(). */
    .hook 0xA0001230 : { KEEP(*(.hook)) } :hook

    /* New code and its table, in free (erased) flash near the end of the
     * 1 MiB image. */
    .text 0xA00F0000 : {
        *(.text .text.*) *(.rodata .rodata.*)
        *(.glue_7 .glue_7t .vfp11_veneer .v4_bx .iplt)
    } :text

    /* A patch carries no variables: there is no RAM image to load. */
    .data : { *(.data .data.* .igot.plt) *(.bss .bss.* COMMON) } :NONE
    .rel.dyn : { *(.rel.iplt) } :NONE

    .ARM.attributes 0 : { KEEP(*(.ARM.attributes)) } :NONE
    /DISCARD/ : { *(.comment) *(.note .note.*) *(.ARM.exidx*) *(.ARM.extab*) }
}

/* The hook must not run past the original function's first 8 bytes. */
ASSERT(SIZEOF(.hook) == 8, "the hook must be exactly 8 bytes")
ASSERT(SIZEOF(.data) == 0, "the patch must not define variables")
ASSERT(SIZEOF(.rel.dyn) == 0, "no dynamic relocations")
