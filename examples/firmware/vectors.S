@ Start of flash: the ARM exception vector table. Every entry loads the
@ program counter from the literal pool that follows the eight entries; the
@ instruction at offset p reads PC + 8 + 0x18 = p + 0x20, the pool slot with
@ the same index.

        .syntax unified
        .arm
        .section .vectors, "ax", %progbits

        .global _vectors
_vectors:
        ldr     pc, [pc, #0x18]         @ 0x00 reset
        ldr     pc, [pc, #0x18]         @ 0x04 undefined instruction
        ldr     pc, [pc, #0x18]         @ 0x08 software interrupt
        ldr     pc, [pc, #0x18]         @ 0x0C prefetch abort
        ldr     pc, [pc, #0x18]         @ 0x10 data abort
        ldr     pc, [pc, #0x18]         @ 0x14 reserved
        ldr     pc, [pc, #0x18]         @ 0x18 IRQ
        ldr     pc, [pc, #0x18]         @ 0x1C FIQ

        @ The literal pool: handler addresses, offsets 0x20 to 0x3C.
        .word   reset_handler
        .word   undefined_handler
        .word   swi_handler
        .word   prefetch_abort_handler
        .word   data_abort_handler
        .word   reserved_handler
        .word   irq_handler
        .word   fiq_handler

reset_handler:
        ldr     sp, =__stack_top
        ldr     r0, =main
        blx     r0                      @ main is Thumb code
        b       .

undefined_handler:
swi_handler:
prefetch_abort_handler:
data_abort_handler:
reserved_handler:
        b       .

irq_handler:
        subs    pc, lr, #4

fiq_handler:
        subs    pc, lr, #4

        .ltorg
