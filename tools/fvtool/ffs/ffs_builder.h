// Writes sections and FFS files: sizes, 4-byte section alignment, both checksums and the State
// of a complete file in a volume of erase polarity 1.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "pi/base.h"
#include "tools/fvtool/common/bytes.h"

namespace fvtool {

Bytes MakeSection(uint8_t type, ByteView body);
Bytes MakeUserInterfaceSection(std::string_view name);
Bytes MakeVersionSection(uint16_t build_number, std::string_view version);

// The FFS_ATTRIB_DATA_ALIGNMENT bits of the smallest data alignment PI defines that is a multiple
// of `alignment` (a power of two).
uint8_t DataAlignmentAttributes(uint32_t alignment);

// The offset of the next section after `sections_size` bytes of sections.
uint32_t NextSectionOffset(uint32_t sections_size);

// The file: header, then the sections each at a 4-byte boundary (zeros between). `attributes`
// holds alignment bits; the file gets FFS_ATTRIB_CHECKSUM and a data checksum.
Bytes MakeFfsFile(const pi::Guid& name, uint8_t type, uint8_t attributes,
                  const std::vector<Bytes>& sections);

// A pad file of `size` bytes, its data erased (0xFF).
Bytes MakePadFile(uint32_t size);

// Recomputes IntegrityCheck.File after the data of `file`, exactly one FFS file, changed.
void UpdateDataChecksum(std::span<uint8_t> file);

} // namespace fvtool
