// Reads one FFS file with the format readers: its header (small or large form), checksums, State
// and sections, and the contents of the sections it knows: the dependency expression, the
// user-interface and version texts and the image. fvtool's list and build read every file so.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/ffs_file.h"
#include "pi/base.h"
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

struct FfsFile {
  pi::Guid name{};
  uint8_t type = 0;
  uint8_t attributes = 0;
  uint32_t size = 0; // the header included
  uint32_t header_size = 0;
  formats::FileState state = formats::FileState::Valid;
  uint32_t data_alignment = 1;      // required of the data's offset in the volume
  std::vector<FfsSection> sections; // for the file types that hold sections
};

// The file a format reader read, with its sections. Throws FormatError for what
// formats::SectionWalk refuses, and for a malformed dependency expression, text or image section.
FfsFile ReadFileContents(const formats::FfsFile& file);

// Reads the file at the start of `bytes`, which may run on past it (the rest of a volume), as
// formats::ReadFfsFile does, then its contents. `erase_polarity` is the volume's: with 1 the State
// bits are stored complemented.
FfsFile ReadFfsFile(ByteView bytes, bool erase_polarity);

// An FFS file on its own, as the ffs command makes it and build and list take it: State for erase
// polarity 1, nothing after its end.
FfsFile ReadStandaloneFfsFile(ByteView bytes);

} // namespace fvtool
