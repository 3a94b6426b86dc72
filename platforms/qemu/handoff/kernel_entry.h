#pragma once

// The last steps of the hand-off, in assembly (kernel_entry.S): on the hand-off stack with
// paging off, the kernel's protected-mode part is copied over the ROM's own RAM by the fw_cfg DMA
// access prepared at HANDOFF_DMA_DESCRIPTOR, and the kernel is entered at KERNEL_LOAD_ADDRESS
// with CS 0x10, DS/ES/SS 0x18, ESI the zero page and EBX, EBP, EDI zero.

#include <stdint.h>

extern "C" [[noreturn]] void EnterKernel(uint32_t zeroPage);

// Called by EnterKernel on the hand-off stack when the device refuses the kernel's copy.
extern "C" [[noreturn]] void KernelCopyFailed();
