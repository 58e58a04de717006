/* The example firmware: 1 MiB of flash at 0xA0000000, vector table first.
 * The two things the example patch changes sit at fixed addresses: the audio
 * limits at 0xA0000400 and audio_gain_for_level() at 0xA0001230. */
ENTRY(_vectors)

MEMORY
{
    FLASH (rx)  : ORIGIN = 0xA0000000, LENGTH = 1M
    RAM   (rwx) : ORIGIN = 0xA8000000, LENGTH = 256K
}

__stack_top = ORIGIN(RAM) + LENGTH(RAM);

SECTIONS
{
    .vectors 0xA0000000 : { KEEP(*(.vectors)) } > FLASH
    .firmware_id : { KEEP(*(.rodata.firmware_id)) } > FLASH
    .audio_limits 0xA0000400 : { KEEP(*(.rodata.audio_limits)) } > FLASH
    .rodata : { *(.rodata .rodata.*) } > FLASH
    .audio_gain_for_level 0xA0001230 : { KEEP(*(.text.audio_gain_for_level)) } > FLASH
    .text : { *(.text .text.*) *(.glue_7 .glue_7t .vfp11_veneer .v4_bx .iplt) } > FLASH

    /* No variables: the example firmware only reads flash and registers. */
    .data : { *(.data .data.* .igot.plt) } > RAM
    .bss : { *(.bss .bss.* COMMON) } > RAM
    .rel.dyn : { *(.rel.iplt) }

    .ARM.attributes 0 : { KEEP(*(.ARM.attributes)) }
    /DISCARD/ : { *(.comment) *(.note .note.*) *(.ARM.exidx*) *(.ARM.extab*) }
}

ASSERT(SIZEOF(.data) == 0 && SIZEOF(.bss) == 0, "the example firmware keeps no variables")
ASSERT(SIZEOF(.rel.dyn) == 0, "no dynamic relocations")
