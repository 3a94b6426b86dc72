/*
 * Wraps the format readers for this tool: views go in through AsInput, results come out through
 * Take, and a failed offset lookup becomes an empty optional.
 */
#include "tools/fvtool/image/image_reader.h"

#include <algorithm>

namespace fvtool {

formats::Image ReadImage(ByteView file) {
  return Take(formats::ReadImage(AsInput(file)));
}

formats::Image ReadPe32(ByteView file) {
  return Take(formats::ReadPe32(AsInput(file)));
}

formats::Image ReadTe(ByteView file) {
  return Take(formats::ReadTe(AsInput(file)));
}

std::string SectionName(const formats::ImageSection& section) {
  const char* name = reinterpret_cast<const char*>(section.Name);
  // A name that fills the whole field has no NUL; the search then ends at the field's end and all
  // of it is kept.
  return std::string(name, std::find(name, name + sizeof(section.Name), '\0'));
}

std::optional<uint64_t> FileOffsetOfRva(const formats::Image& image, uint32_t rva,
                                        uint32_t length) {
  size_t offset = 0;
  if (!formats::FileOffsetOfRva(image, rva, length, offset)) {
    return std::nullopt;
  }
  return offset;
}

} // namespace fvtool
