// Reads one FFS file: its header (small or large form), checksums, State and sections.
#pragma once

#include <cstdint>
#include <vector>

#include "pi/base.h"
#include "tools/fvtool/common/bytes.h"
#include "tools/fvtool/ffs/section_reader.h"

namespace fvtool {

enum class FileState { Valid, MarkedForUpdate, Deleted };

struct FfsFile {
  pi::Guid name{};
  uint8_t type = 0;
  uint8_t attributes = 0;
  uint32_t size = 0; // the header included
  uint32_t header_size = 0;
  FileState state = FileState::Valid;
  uint32_t data_alignment = 1;      // required of the data's offset in the volume
  std::vector<FfsSection> sections; // for the file types that hold sections
};

const char* FileTypeName(uint8_t type);
const char* FileStateName(FileState state);
bool FileTypeHasSections(uint8_t type);

// Reads the file at the start of `bytes`, which may run on past it (the rest of a volume).
// `erase_polarity` is the volume's: with 1 the State bits are stored complemented. Throws for a
// bad checksum or State, a size beyond `bytes` or below the header, an unknown file or section
// type.
FfsFile ReadFfsFile(ByteView bytes, bool erase_polarity);

} // namespace fvtool
