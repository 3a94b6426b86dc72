/* The flat ROM for QEMU's -bios, laid out by memory_map.inc (the build runs this script through the
   C preprocessor). The firmware volume fills the first half and executes in place there
   (make_flat_rom.py puts it there); the platform's code and constants follow the firmware
   descriptor; the 16-bit entry, the firmware-descriptor pointer and the reset vector sit at their
   fixed addresses at the top.
   The linked image stops one byte short of 4 GiB (lld refuses a section that ends at 2^32); the
   build appends the last byte. Writable data lives in RAM: .bss is cleared at every start, .persist
   keeps what must survive a platform reset. */
#include "platforms/qemu/memory_map.inc"

ENTRY(ResetVector)

SECTIONS {
  /* FIRMWARE_DESCRIPTOR_BASE: the layout-4 firmware descriptor, written by make_flat_rom.py. */
  . = ROM_CODE_BASE;
  RomCodeBase = .;
  .text : { *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  ASSERT(SIZEOF(.data) == 0, "the ROM has no initialised writable data")
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  ASSERT(SIZEOF(.init_array) == 0, "the ROM runs no static constructors")
  RomCodeEnd = .;
  ASSERT(. <= ENTRY16_ADDRESS, "ROM code overlaps the reset region")

  . = ENTRY16_ADDRESS;
  .entry16 : { KEEP(*(.entry16)) }
  ASSERT(. <= DESCRIPTOR_POINTER_ADDRESS, "the 16-bit entry overlaps the descriptor pointer")
  . = DESCRIPTOR_POINTER_ADDRESS;
  .descriptor_pointer : { LONG(FIRMWARE_DESCRIPTOR_BASE) }
  . = RESET_VECTOR_ADDRESS;
  .reset : { KEEP(*(.reset)) }

  .persist PERSIST_BASE (NOLOAD) : { *(.persist) }
  ASSERT(SIZEOF(.persist) <= PERSIST_SIZE, "persistent data larger than its page")
  .bss BSS_BASE (NOLOAD) : { BssStart = .; *(.bss .bss.*) *(COMMON) BssEnd = .; }
  ASSERT(BssEnd <= BSS_LIMIT, "zeroed data reaches the IDT")

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
