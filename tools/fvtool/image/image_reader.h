// The two image forms a PEI module ships in, read and checked by the format readers
// (formats/pe_image.h); a malformed image throws FormatError.
#pragma once

#include <optional>
#include <string>

#include "formats/pe_image.h"
#include "tools/fvtool/common/bytes.h"

namespace fvtool {

// Either form, chosen by its signature.
formats::Image ReadImage(ByteView file);
formats::Image ReadPe32(ByteView file);
formats::Image ReadTe(ByteView file);

// The section's name, up to its first NUL.
std::string SectionName(const formats::ImageSection& section);

// The file offset of `length` bytes at `rva` as a loader finds them in the file: in the headers or
// in one section's bytes from the file; none when they are not all there.
std::optional<uint64_t> FileOffsetOfRva(const formats::Image& image, uint32_t rva, uint32_t length);

} // namespace fvtool
