// EnterKernel(zeroPage): the hand-off's last steps. Nothing after the kernel's copy may touch the
// ROM's RAM, which the copy overwrites: the stack, the DMA access and the zero page lie below
// 1 MiB, the GDT and this code in flash.

#include "platforms/qemu/memory_map.inc"

#define CR0_PAGING_AND_WRITE_PROTECT 0x80010000
#define DMA_CONTROL_ERROR 0x01
#define FW_CFG_DMA_ADDRESS_HIGH 0x514
#define FW_CFG_DMA_ADDRESS_LOW 0x518

        .text
        .code32
        .globl EnterKernel
EnterKernel:
        cli
        movl 4(%esp), %esi
        movl $HANDOFF_STACK_TOP, %esp
        movl %cr0, %eax
        andl $~CR0_PAGING_AND_WRITE_PROTECT, %eax
        movl %eax, %cr0
        jmp 1f
1:
        // The DMA access's address, big-endian: the high half, then the low half, which starts it.
        xorl %eax, %eax
        movw $FW_CFG_DMA_ADDRESS_HIGH, %dx
        outl %eax, %dx
        movl $HANDOFF_DMA_DESCRIPTOR, %eax
        bswap %eax
        movw $FW_CFG_DMA_ADDRESS_LOW, %dx
        outl %eax, %dx
2:      movl HANDOFF_DMA_DESCRIPTOR, %eax
        bswap %eax
        testl $~DMA_CONTROL_ERROR, %eax
        jnz 2b
        testl $DMA_CONTROL_ERROR, %eax
        jz 3f
        call KernelCopyFailed
3:
        lgdtl LinuxGdtDescriptor
        ljmpl $LINUX_CODE_SELECTOR, $4f
4:      movl $LINUX_DATA_SELECTOR, %eax
        movw %ax, %ds
        movw %ax, %es
        movw %ax, %ss
        movw %ax, %fs
        movw %ax, %gs
        xorl %ebx, %ebx
        xorl %ebp, %ebp
        xorl %edi, %edi
        movl $KERNEL_LOAD_ADDRESS, %eax
        jmp *%eax

        .section .rodata
        .balign 8
LinuxGdt:
        .quad 0
        .quad 0
        .quad 0x00CF9A000000FFFF        // LINUX_CODE_SELECTOR: flat 32-bit code
        .quad 0x00CF92000000FFFF        // LINUX_DATA_SELECTOR: flat data
LinuxGdtEnd:
LinuxGdtDescriptor:
        .word LinuxGdtEnd - LinuxGdt - 1
        .long LinuxGdt
