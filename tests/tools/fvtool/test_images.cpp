/*
 * Builds a small but complete IA32 PE32 image in memory, with no compiler or linker involved. The
 * headers come first, then three sections that follow one another without gaps, then the addresses
 * inside them and the relocation block that lists those addresses. Every section has the same RVA
 * and file offset, so one number serves for both throughout. Callers can append relocation entries
 * of their own to make unusual or invalid images.
 */
#include "tests/tools/fvtool/test_images.h"

#include <cstring>

#include "pi/pe_coff.h"

namespace fvtool::test {

namespace {

// The layout is contiguous: headers to 0x1C0, .text to 0x200, .data to 0x220 and .reloc to 0x240.
// Moving one boundary means changing its neighbours and the section sizes below.
constexpr uint32_t HeadersSize = 0x1C0;
constexpr uint32_t TextRva = 0x1C0;
constexpr uint32_t DataRva = 0x200;
constexpr uint32_t RelocRva = 0x220;

pi::EFI_IMAGE_SECTION_HEADER Section(const char* name, uint32_t rva, uint32_t virtual_size,
                                     uint32_t raw_size, uint32_t characteristics) {
  pi::EFI_IMAGE_SECTION_HEADER section{};
  // The name field has 8 bytes and needs no terminator; a longer name would overrun it, and a
  // shorter one is followed by the zeros from the initialisation.
  std::memcpy(section.Name, name, std::strlen(name));
  section.VirtualAddress = rva;
  section.VirtualSize = virtual_size;
  section.SizeOfRawData = raw_size;
  section.PointerToRawData = rva;
  section.Characteristics = characteristics;
  return section;
}

} // namespace

Bytes MakeTestPe32(const TestImageOptions& options) {
  Bytes image(TestSizeOfImage, 0);
  std::span<uint8_t> bytes(image);
  pi::EFI_IMAGE_DOS_HEADER dos{};
  dos.e_magic = pi::EFI_IMAGE_DOS_SIGNATURE;
  // The PE signature follows the DOS header directly, with no stub program between them.
  dos.e_lfanew = sizeof(dos);
  WriteAt(bytes, 0, dos);
  WriteAt(bytes, dos.e_lfanew, pi::EFI_IMAGE_NT_SIGNATURE);
  pi::EFI_IMAGE_FILE_HEADER file{};
  file.Machine = pi::EFI_IMAGE_MACHINE_IA32;
  file.NumberOfSections = 3;
  file.SizeOfOptionalHeader = sizeof(pi::EFI_IMAGE_OPTIONAL_HEADER32);
  file.Characteristics = pi::EFI_IMAGE_FILE_EXECUTABLE_IMAGE | pi::EFI_IMAGE_FILE_32BIT_MACHINE |
                         pi::EFI_IMAGE_FILE_DLL;
  WriteAt(bytes, dos.e_lfanew + 4, file);
  // An 8-byte block header and two bytes per entry: three sites, one padding entry and the extras.
  // That is 16 bytes without extras and 18 with one; beyond eight extras it would outgrow the 0x20
  // raw bytes of .reloc.
  const uint32_t reloc_size = static_cast<uint32_t>(sizeof(pi::EFI_IMAGE_BASE_RELOCATION) +
                                                    2 * (4 + options.extra_relocations.size()));
  pi::EFI_IMAGE_OPTIONAL_HEADER32 optional{};
  optional.Magic = pi::EFI_IMAGE_NT_OPTIONAL_HDR32_MAGIC;
  optional.AddressOfEntryPoint = TestEntryPoint;
  optional.BaseOfCode = TextRva;
  optional.ImageBase = TestImageBase;
  optional.SectionAlignment = 32;
  optional.FileAlignment = 32;
  optional.SizeOfImage = TestSizeOfImage;
  optional.SizeOfHeaders = HeadersSize;
  optional.Subsystem = pi::EFI_IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER;
  optional.NumberOfRvaAndSizes = pi::EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES;
  optional.DataDirectory[pi::EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC] = {RelocRva, reloc_size};
  WriteAt(bytes, dos.e_lfanew + 4 + sizeof(file), optional);
  const pi::EFI_IMAGE_SECTION_HEADER sections[] = {
      Section(".text", TextRva, 0x40, 0x40,
              pi::EFI_IMAGE_SCN_CNT_CODE | pi::EFI_IMAGE_SCN_MEM_EXECUTE |
                  pi::EFI_IMAGE_SCN_MEM_READ),
      Section(".data", DataRva, 0x20, 0x20,
              pi::EFI_IMAGE_SCN_CNT_INITIALIZED_DATA | pi::EFI_IMAGE_SCN_MEM_READ |
                  pi::EFI_IMAGE_SCN_MEM_WRITE),
      Section(".reloc", RelocRva, reloc_size, 0x20,
              pi::EFI_IMAGE_SCN_CNT_INITIALIZED_DATA | pi::EFI_IMAGE_SCN_MEM_DISCARDABLE |
                  pi::EFI_IMAGE_SCN_MEM_READ)};
  for (size_t i = 0; i < 3; ++i) {
    WriteAt(bytes, TestSectionTable + i * sizeof(sections[0]), sections[i]);
  }
  // Code bytes, and the addresses: .text points at two .data words, .data back at the entry.
  for (uint32_t i = 0; i < 0x40; ++i) {
    // A pattern that differs at every offset, 0x90 to 0xCF, so a byte copied to the wrong place
    // shows. It must be written before the addresses, which overwrite parts of it.
    image[TextRva + i] = static_cast<uint8_t>(0x90 + i);
  }
  WriteAt(bytes, TestRelocationSites[0], TestImageBase + DataRva);
  WriteAt(bytes, TestRelocationSites[1], TestImageBase + DataRva + 8);
  WriteAt(bytes, TestRelocationSites[2], TestImageBase + TestEntryPoint);
  // The block's page is 0, so the 12-bit offset in an entry is the whole RVA, and sites must lie
  // below 0x1000.
  WriteAt(bytes, TestRelocationBlock, pi::EFI_IMAGE_BASE_RELOCATION{0, reloc_size});
  uint32_t entry = TestRelocationBlock + sizeof(pi::EFI_IMAGE_BASE_RELOCATION);
  for (uint32_t site : TestRelocationSites) {
    // The type takes the top four bits and the offset the lower twelve.
    WriteAt(bytes, entry, static_cast<uint16_t>(pi::EFI_IMAGE_REL_BASED_HIGHLOW << 12 | site));
    entry += 2;
  }
  // Loaders skip an ABSOLUTE entry; it makes the number of entries even, which keeps the block a
  // multiple of four bytes when there are no extras.
  WriteAt(bytes, entry, uint16_t{pi::EFI_IMAGE_REL_BASED_ABSOLUTE});
  entry += 2;
  // Extras are written as given, type bits included, so a caller can use an unsupported type or an
  // overlapping site.
  for (uint16_t extra : options.extra_relocations) {
    WriteAt(bytes, entry, extra);
    entry += 2;
  }
  return image;
}

} // namespace fvtool::test
