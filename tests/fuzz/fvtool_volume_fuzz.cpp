// A firmware volume from anywhere: fvtool's reader refuses it with a FormatError or returns
// files that lie in order, 8-byte aligned, within the volume and before its free space; the
// listing of what it accepts fails only with a FormatError.
#include <cstdint>

#include "tests/fuzz/fuzz_check.h"
#include "tools/fvtool/volume/volume_listing.h"
#include "tools/fvtool/volume/volume_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fvtool::ByteView bytes(data, size);
  fvtool::FirmwareVolume volume;
  try {
    volume = fvtool::ReadVolume(bytes);
  } catch (const fvtool::FormatError&) {
    return 0;
  }
  MB_FUZZ_CHECK(volume.length <= size, "the volume is longer than the input");
  uint64_t end = volume.header_length;
  for (const fvtool::VolumeFile& entry : volume.files) {
    MB_FUZZ_CHECK(entry.offset % 8 == 0 && entry.offset >= end,
                  "files are not 8-byte aligned and in order");
    end = uint64_t{entry.offset} + entry.file.size;
    MB_FUZZ_CHECK(end <= volume.length, "a file runs past the volume");
    MB_FUZZ_CHECK((entry.offset + entry.file.header_size) % entry.file.data_alignment == 0,
                  "a file's data is not at its declared alignment");
  }
  MB_FUZZ_CHECK(volume.free_space_offset >= end && volume.free_space_offset <= volume.length,
                "the free space starts inside a file or past the volume");
  try {
    fvtool::DescribeVolume(bytes);
  } catch (const fvtool::FormatError&) {
  }
  return 0;
}
