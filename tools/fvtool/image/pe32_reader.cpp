/*
 * Parses a PE32 file into an ExecutableImage. ReadHeaders follows the chain from DOS header to PE
 * signature, COFF header and optional header, checking each link before the next one is used.
 * ReadPe32 copies the fields over, then reads the section table and runs the layout checks.
 * Pe32SectionTableOffset parses the headers itself, so it needs no earlier call.
 */
#include "tools/fvtool/image/pe32_reader.h"

#include <algorithm>
#include <cstring>

#include "tools/fvtool/image/section_table.h"

namespace fvtool {

namespace {

struct Pe32Headers {
  uint32_t file_header_offset;
  pi::EFI_IMAGE_FILE_HEADER file_header;
  pi::EFI_IMAGE_OPTIONAL_HEADER32 optional{};
};

Pe32Headers ReadHeaders(ByteView file) {
  const auto dos = ReadAt<pi::EFI_IMAGE_DOS_HEADER>(file, 0, "DOS header");
  if (dos.e_magic != pi::EFI_IMAGE_DOS_SIGNATURE) {
    throw FormatError("not a PE32 image: no MZ signature");
  }
  if (ReadAt<uint32_t>(file, dos.e_lfanew, "PE signature") != pi::EFI_IMAGE_NT_SIGNATURE) {
    throw FormatError("no PE signature at offset " + Hex(dos.e_lfanew));
  }
  Pe32Headers headers{};
  headers.file_header_offset = dos.e_lfanew + 4;
  headers.file_header =
      ReadAt<pi::EFI_IMAGE_FILE_HEADER>(file, headers.file_header_offset, "COFF file header");
  const uint32_t optional_offset = headers.file_header_offset + sizeof(pi::EFI_IMAGE_FILE_HEADER);
  const uint16_t optional_size = headers.file_header.SizeOfOptionalHeader;
  // The magic is tested before the size because the minimum size below holds for the PE32 layout
  // only.
  const auto magic = ReadAt<uint16_t>(file, optional_offset, "optional header");
  if (magic != pi::EFI_IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
    throw FormatError("optional header magic " + Hex(magic) + " is not PE32 (0x10B)");
  }
  if (optional_size < pi::OptionalHeader32FixedSize) {
    throw FormatError("optional header of " + std::to_string(optional_size) +
                      " bytes is shorter than the PE32 fields");
  }
  RequireRange(file.size(), optional_offset, optional_size, "optional header");
  // The smaller of the two sizes is copied: a short header leaves the struct's tail zero, and a
  // long one cannot write past the struct.
  std::memcpy(&headers.optional, file.data() + optional_offset,
              std::min<size_t>(optional_size, sizeof(headers.optional)));
  // The directory count is bounded by the array and by the declared header size. With PE32's 96
  // fixed bytes and 8 per directory, 16 directories need an optional header of at least 224 bytes.
  const uint64_t directories = headers.optional.NumberOfRvaAndSizes;
  if (directories > pi::EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES ||
      pi::OptionalHeader32FixedSize + directories * sizeof(pi::EFI_IMAGE_DATA_DIRECTORY) >
          optional_size) {
    throw FormatError(std::to_string(directories) +
                      " data directories do not fit the optional header");
  }
  // The copy may have brought in bytes beyond the declared directories. Clearing them makes an
  // undeclared relocation or debug directory read as size 0, which the layout checks take as
  // absent.
  for (uint64_t i = directories; i < pi::EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES; ++i) {
    headers.optional.DataDirectory[i] = {};
  }
  return headers;
}

} // namespace

uint32_t Pe32SectionTableOffset(ByteView file) {
  const Pe32Headers headers = ReadHeaders(file);
  // The declared optional header size counts here, not the struct's, so the table is also found
  // after a longer or shorter header.
  return headers.file_header_offset + sizeof(pi::EFI_IMAGE_FILE_HEADER) +
         headers.file_header.SizeOfOptionalHeader;
}

ExecutableImage ReadPe32(ByteView file) {
  const Pe32Headers headers = ReadHeaders(file);
  const pi::EFI_IMAGE_OPTIONAL_HEADER32& optional = headers.optional;
  ExecutableImage image;
  image.format = ImageFormat::Pe32;
  image.machine = headers.file_header.Machine;
  image.subsystem = optional.Subsystem;
  image.image_base = optional.ImageBase;
  image.entry_point = optional.AddressOfEntryPoint;
  image.base_of_code = optional.BaseOfCode;
  image.size_of_image = optional.SizeOfImage;
  image.header_size = optional.SizeOfHeaders;
  image.base_offset = 0;
  image.image_base_field = headers.file_header_offset + sizeof(pi::EFI_IMAGE_FILE_HEADER) +
                           offsetof(pi::EFI_IMAGE_OPTIONAL_HEADER32, ImageBase);
  image.image_base_width = sizeof(optional.ImageBase);
  image.relocation_directory = optional.DataDirectory[pi::EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC];
  image.debug_directory = optional.DataDirectory[pi::EFI_IMAGE_DIRECTORY_ENTRY_DEBUG];
  const uint32_t table = Pe32SectionTableOffset(file);
  const uint64_t table_end =
      table + uint64_t{headers.file_header.NumberOfSections} * sizeof(pi::EFI_IMAGE_SECTION_HEADER);
  // This comes before the table is read. CheckImageLayout later uses header_size as the lowest
  // offset for section data, so it must take in the whole table.
  if (image.header_size < table_end || image.header_size > file.size()) {
    throw FormatError("SizeOfHeaders " + Hex(image.header_size) +
                      " does not cover the section table or exceeds the file");
  }
  // PE32 section offsets already count from the start of this file, so the shift is 0.
  image.sections = ReadSectionTable(file, table, headers.file_header.NumberOfSections, 0);
  CheckImageLayout(image, file.size());
  return image;
}

} // namespace fvtool
