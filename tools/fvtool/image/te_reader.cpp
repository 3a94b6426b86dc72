/*
 * Parses a TE file into the same ExecutableImage that the PE32 reader fills. The header gives the
 * shift between file offsets and RVAs, the section table follows it directly, and the image size
 * is computed from the sections before the shared layout checks run.
 */
#include "tools/fvtool/image/te_reader.h"

#include <algorithm>

#include "pi/te_image.h"
#include "tools/fvtool/image/section_table.h"

namespace fvtool {

ExecutableImage ReadTe(ByteView file) {
  const auto header = ReadAt<pi::EFI_TE_IMAGE_HEADER>(file, 0, "TE header");
  if (header.Signature != pi::EFI_TE_IMAGE_HEADER_SIGNATURE) {
    throw FormatError("not a TE image: no VZ signature");
  }
  constexpr int64_t te_header_size = sizeof(pi::EFI_TE_IMAGE_HEADER);
  // This keeps base_offset at zero or below, so its negation further down is a valid unsigned RVA.
  if (header.StrippedSize < te_header_size) {
    throw FormatError("TE StrippedSize " + std::to_string(header.StrippedSize) +
                      " is smaller than the TE header");
  }
  ExecutableImage image;
  image.format = ImageFormat::Te;
  image.machine = header.Machine;
  image.subsystem = header.Subsystem;
  image.image_base = header.ImageBase;
  image.entry_point = header.AddressOfEntryPoint;
  image.base_of_code = header.BaseOfCode;
  // With a 0x28-byte TE header and StrippedSize 0x178 this is -0x150: a byte at offset 0x400 of
  // the PE32 file lies at 0x2B0 here.
  image.base_offset = te_header_size - header.StrippedSize;
  image.header_size = static_cast<uint32_t>(
      te_header_size + uint32_t{header.NumberOfSections} * sizeof(pi::EFI_IMAGE_SECTION_HEADER));
  RequireRange(file.size(), 0, image.header_size, "TE section table");
  image.image_base_field = offsetof(pi::EFI_TE_IMAGE_HEADER, ImageBase);
  image.image_base_width = sizeof(header.ImageBase);
  image.relocation_directory = header.DataDirectory[pi::EFI_TE_IMAGE_DIRECTORY_ENTRY_BASERELOC];
  image.debug_directory = header.DataDirectory[pi::EFI_TE_IMAGE_DIRECTORY_ENTRY_DEBUG];
  image.sections =
      ReadSectionTable(file, te_header_size, header.NumberOfSections, image.base_offset);
  // A TE image records no SizeOfImage: the image ends where its last section does.
  uint64_t end = uint64_t(-image.base_offset) + image.header_size;
  // The maximum starts from the end of the headers, so an image without sections still covers
  // them. Table order does not matter.
  for (const ImageSection& section : image.sections) {
    end = std::max(end, uint64_t{section.virtual_address} +
                            std::max(section.virtual_size, section.LoadedFileBytes()));
  }
  // Tested before the cast, which would otherwise cut a larger end down to a small image size.
  if (end > UINT32_MAX) {
    throw FormatError("TE sections end beyond 4 GiB");
  }
  image.size_of_image = static_cast<uint32_t>(end);
  CheckImageLayout(image, file.size());
  return image;
}

} // namespace fvtool
