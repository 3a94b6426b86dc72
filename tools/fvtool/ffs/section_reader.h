// The sections of an FFS file's data: each 4-byte aligned, a header of 4 bytes (8 in the large
// form) and its body.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/fvtool/common/bytes.h"

namespace fvtool {

struct FfsSection {
  uint32_t offset = 0; // from the start of the file's data
  uint8_t type = 0;
  uint32_t size = 0; // the header included
  uint32_t header_size = 0;

  uint32_t BodyOffset() const { return offset + header_size; }
  uint32_t BodySize() const { return size - header_size; }
};

// The PI name of a section type, or none for a type PI does not define.
const char* SectionTypeName(uint8_t type);

// Throws for an unknown section type and for a section smaller than its header or running past
// the end of the data.
std::vector<FfsSection> ReadSections(ByteView data);

} // namespace fvtool
