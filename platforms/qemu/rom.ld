/* The flat ROM for QEMU's -bios: 256 KiB ending at 0xFFFFFFFF. The firmware volume fills the first
   half and executes in place there (make_flat_rom.py puts it there); the platform's code and
   constants follow the firmware descriptor; the 16-bit entry, the firmware-descriptor pointer and
   the reset vector sit at their fixed addresses at the top.
   The linked image stops one byte short of 4 GiB (lld refuses a section that ends at 2^32); the
   build appends the last byte. Writable data lives in RAM: .bss is cleared at every start, .persist
   keeps what must survive a platform reset. */
ENTRY(ResetVector)

SECTIONS {
  /* 0xFFFE0000: the layout-4 firmware descriptor, 16 KiB, written by make_flat_rom.py. */
  . = 0xFFFE4000;
  RomCodeBase = .;
  .text : { *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  ASSERT(SIZEOF(.data) == 0, "the ROM has no initialised writable data")
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  ASSERT(SIZEOF(.init_array) == 0, "the ROM runs no static constructors")
  RomCodeEnd = .;
  ASSERT(. <= 0xFFFFFE00, "ROM code overlaps the reset region")

  . = 0xFFFFFE00;
  .entry16 : { KEEP(*(.entry16)) }
  . = 0xFFFFFF28;
  .descriptor_pointer : { LONG(0xFFFE0000) }
  . = 0xFFFFFFF0;
  .reset : { KEEP(*(.reset)) }

  .persist 0x00100000 (NOLOAD) : { *(.persist) }
  ASSERT(SIZEOF(.persist) <= 0x1000, "persistent data larger than its page")
  .bss 0x00101000 (NOLOAD) : { BssStart = .; *(.bss .bss.*) *(COMMON) BssEnd = .; }
  ASSERT(BssEnd <= 0x0013F000, "zeroed data reaches the IDT")

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
