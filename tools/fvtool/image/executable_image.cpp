/*
 * Maps RVAs of a parsed image to offsets in its file, trying the headers first and then the part
 * of each section that a loader copies.
 */
#include "tools/fvtool/image/executable_image.h"

#include <algorithm>

namespace fvtool {

const char* ImageFormatName(ImageFormat format) {
  return format == ImageFormat::Te ? "TE" : "PE32";
}

uint32_t ImageSection::LoadedFileBytes() const {
  return virtual_size == 0 ? file_size : std::min(file_size, virtual_size);
}

std::optional<uint64_t> FileOffsetOfRva(const ExecutableImage& image, uint32_t rva,
                                        uint32_t length) {
  const uint64_t end = uint64_t{rva} + length;
  // With a base_offset of -0x150 the file's first byte is RVA 0x150, so RVA 0x160 maps to offset
  // 0x10.
  const int64_t headers_rva = -image.base_offset;
  if (int64_t{rva} >= headers_rva && int64_t(end) <= headers_rva + image.header_size) {
    return uint64_t(int64_t{rva} + image.base_offset);
  }
  for (const ImageSection& section : image.sections) {
    if (rva >= section.virtual_address &&
        end <= uint64_t{section.virtual_address} + section.LoadedFileBytes()) {
      return uint64_t{section.file_offset} + (rva - section.virtual_address);
    }
  }
  return std::nullopt;
}

} // namespace fvtool
