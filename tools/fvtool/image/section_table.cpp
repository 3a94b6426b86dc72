/*
 * Turns raw section headers into ImageSection records and checks that a filled-in image is
 * consistent. ReadSectionTable only converts and shifts file offsets; whether the ranges fit the
 * file and the image is left to CheckImageLayout, which needs the sections and the header and
 * image sizes set first.
 */
#include "tools/fvtool/image/section_table.h"

#include <algorithm>

namespace fvtool {

std::vector<ImageSection> ReadSectionTable(ByteView file, uint64_t offset, uint32_t count,
                                           int64_t file_shift) {
  std::vector<ImageSection> sections;
  for (uint32_t i = 0; i < count; ++i) {
    const auto header = ReadAt<pi::EFI_IMAGE_SECTION_HEADER>(
        file, offset + uint64_t{i} * sizeof(pi::EFI_IMAGE_SECTION_HEADER), "section header");
    ImageSection section;
    const char* name = reinterpret_cast<const char*>(header.Name);
    section.name.assign(name, std::find(name, name + sizeof(header.Name), '\0'));
    section.virtual_address = header.VirtualAddress;
    section.virtual_size = header.VirtualSize;
    section.file_size = header.SizeOfRawData;
    // The sum is signed so that a negative shift can show an offset before the file: with -0x150,
    // 0x400 becomes 0x2B0 while 0x100 becomes -0x50.
    const int64_t file_offset = int64_t{header.PointerToRawData} + file_shift;
    if (section.file_size != 0 && file_offset < 0) {
      throw FormatError("section " + section.name + " lies before the start of the file");
    }
    // A section without file bytes may carry a pointer of 0, which a TE shift would make negative.
    // Its offset has no use, so it is set to 0.
    section.file_offset = section.file_size == 0 ? 0 : uint32_t(file_offset);
    sections.push_back(section);
  }
  return sections;
}

void CheckImageLayout(const ExecutableImage& image, uint64_t file_size) {
  if (image.size_of_image > MaxImageSize) {
    throw FormatError("the image is " + std::to_string(image.size_of_image) +
                      " bytes in memory, more than the " + std::to_string(MaxImageSize) +
                      " an FFS file can hold");
  }
  // Subtracting base_offset gives the RVA where the headers end. For a TE image with 0xA0 header
  // bytes and base_offset -0x150 that is 0x1F0.
  if (int64_t{image.header_size} - image.base_offset > int64_t{image.size_of_image}) {
    throw FormatError("the image headers (" + std::to_string(image.header_size) +
                      " bytes) do not fit the image size " + Hex(image.size_of_image));
  }
  std::vector<const ImageSection*> by_address;
  for (const ImageSection& section : image.sections) {
    const uint32_t loaded = section.LoadedFileBytes();
    // Only bytes a loader copies have to be in the file; raw padding past virtual_size is not
    // checked.
    if (loaded != 0) {
      RequireRange(file_size, section.file_offset, loaded, "section " + section.name);
      if (section.file_offset < image.header_size) {
        throw FormatError("section " + section.name + " overlaps the image headers");
      }
    }
    // The larger value is the section's extent in memory: virtual_size normally, or file_size when
    // virtual_size is 0. The sum is 64-bit, so a high address cannot wrap past the check.
    const uint64_t end = uint64_t{section.virtual_address} + std::max(section.virtual_size, loaded);
    if (end > image.size_of_image) {
      throw FormatError("section " + section.name + " ends at RVA " + Hex(end) +
                        ", beyond the image size " + Hex(image.size_of_image));
    }
    by_address.push_back(&section);
  }
  std::sort(by_address.begin(), by_address.end(), [](const ImageSection* a, const ImageSection* b) {
    return a->virtual_address < b->virtual_address;
  });
  // In address order it is enough to compare neighbours. Sections may touch: one that ends at
  // 0x2000 can be followed by one that starts at 0x2000.
  for (size_t i = 1; i < by_address.size(); ++i) {
    const ImageSection& before = *by_address[i - 1];
    if (uint64_t{before.virtual_address} + std::max(before.virtual_size, before.LoadedFileBytes()) >
        by_address[i]->virtual_address) {
      throw FormatError("sections " + before.name + " and " + by_address[i]->name +
                        " overlap in memory");
    }
  }
  if (image.entry_point >= image.size_of_image) {
    throw FormatError("entry point RVA " + Hex(image.entry_point) + " lies outside the image");
  }
  for (const auto& [directory, name] : {std::pair{image.relocation_directory, "base relocation"},
                                        std::pair{image.debug_directory, "debug"}}) {
    // A directory of size 0 counts as absent, and its address is ignored.
    if (directory.Size != 0 &&
        uint64_t{directory.VirtualAddress} + directory.Size > image.size_of_image) {
      throw FormatError(std::string(name) + " directory lies outside the image");
    }
  }
}

} // namespace fvtool
