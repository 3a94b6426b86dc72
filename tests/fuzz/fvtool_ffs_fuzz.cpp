// An FFS file from anywhere, through fvtool's reader over the format readers: it is refused with a
// FormatError or returns a file within the input whose sections lie, 4-byte aligned and in order,
// within its data; list and build accept exactly the same files, and a volume built of an accepted
// one either is refused with a FormatError or reads back (the builder's own check throws anything
// else).
#include <cstdint>

#include "tests/fuzz/fuzz_check.h"
#include "tools/fvtool/ffs/ffs_reader.h"
#include "tools/fvtool/volume/volume_builder.h"
#include "tools/fvtool/volume/volume_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fvtool::FfsFile file;
  try {
    file = fvtool::ReadFfsFile(fvtool::ByteView(data, size), true);
  } catch (const fvtool::FormatError&) {
    return 0;
  }
  MB_FUZZ_CHECK(file.size <= size && file.header_size <= file.size,
                "the file is not within the input");
  uint64_t end = 0;
  for (const fvtool::FfsSection& section : file.sections) {
    MB_FUZZ_CHECK(section.offset % 4 == 0 && section.offset >= end,
                  "sections are not 4-byte aligned and in order");
    MB_FUZZ_CHECK(section.header_size <= section.size, "a section is smaller than its header");
    end = uint64_t{section.offset} + section.size;
    MB_FUZZ_CHECK(end <= file.size - file.header_size, "a section runs past its file's data");
  }
  const fvtool::ByteView alone(data, file.size);
  bool listed = true;
  try {
    fvtool::DescribeFfsFile(alone);
  } catch (const fvtool::FormatError&) {
    listed = false;
  }
  bool built = true;
  try {
    fvtool::ReadStandaloneFfsFile(alone);
  } catch (const fvtool::FormatError&) {
    built = false;
  }
  MB_FUZZ_CHECK(listed == built, "build takes a file that list refuses, or the other way");
  try {
    fvtool::BuildVolume({fvtool::Bytes(data, data + file.size)}, {0xFFF00000, 0x1000, {}});
  } catch (const fvtool::FormatError&) {
  }
  return 0;
}
