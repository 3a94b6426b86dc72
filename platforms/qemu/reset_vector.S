// Power-on: the processor starts at 0xFFFFFFF0 in real mode with CS base 0xFFFF0000. The 16-bit
// entry loads a flat GDT, enters 32-bit protected mode without paging and calls RomStart on the
// platform stack in RAM.

#include "platforms/qemu/memory_map.inc"

        .section .entry16, "ax"
        .code16
Entry16:
        cli
        cld
        lgdtl %cs:(GdtDescriptor - 0xFFFF0000)
        movl %cr0, %eax
        orl $1, %eax
        movl %eax, %cr0
        ljmpl $FLAT_CODE_SELECTOR, $Entry32

        .code32
Entry32:
        movw $FLAT_DATA_SELECTOR, %ax
        movw %ax, %ds
        movw %ax, %es
        movw %ax, %ss
        movw %ax, %fs
        movw %ax, %gs
        movl $PLATFORM_STACK_TOP, %esp
        call RomStart
1:      hlt
        jmp 1b

        .balign 8
Gdt:
        .quad 0
        .quad 0x00CF9A000000FFFF        // 0x08: flat 32-bit code
        .quad 0x00CF92000000FFFF        // 0x10: flat data
GdtEnd:
GdtDescriptor:
        .word GdtEnd - Gdt - 1
        .long Gdt

        .section .reset, "ax"
        .code16
        .globl ResetVector
ResetVector:
        jmp Entry16
        .skip 15 - (. - ResetVector), 0xF4
