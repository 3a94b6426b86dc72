// A firmware volume from anywhere, through fvtool's reader over the format readers: it is refused
// with a FormatError or returns files that lie in order, 8-byte aligned, within the volume and
// before its free space, no two of one name; the listing accepts exactly what the reader accepts.
#include <cstdint>

#include "pi/ffs.h"
#include "tests/fuzz/fuzz_check.h"
#include "tools/fvtool/volume/volume_listing.h"
#include "tools/fvtool/volume/volume_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fvtool::ByteView bytes(data, size);
  fvtool::FirmwareVolume volume;
  bool accepted = true;
  try {
    volume = fvtool::ReadVolume(bytes);
  } catch (const fvtool::FormatError&) {
    accepted = false;
  }
  bool listed = true;
  try {
    fvtool::DescribeVolume(bytes);
  } catch (const fvtool::FormatError&) {
    listed = false;
  }
  MB_FUZZ_CHECK(accepted == listed, "the listing and the reader disagree");
  if (!accepted) {
    return 0;
  }
  MB_FUZZ_CHECK(volume.length <= size, "the volume is longer than the input");
  uint64_t end = volume.header_length;
  for (size_t i = 0; i < volume.files.size(); ++i) {
    const fvtool::VolumeFile& entry = volume.files[i];
    MB_FUZZ_CHECK(entry.offset % 8 == 0 && entry.offset >= end,
                  "files are not 8-byte aligned and in order");
    end = uint64_t{entry.offset} + entry.file.size;
    MB_FUZZ_CHECK(end <= volume.length, "a file runs past the volume");
    for (size_t earlier = 0; earlier < i; ++earlier) {
      const fvtool::FfsFile& other = volume.files[earlier].file;
      MB_FUZZ_CHECK(entry.file.type == pi::EFI_FV_FILETYPE_FFS_PAD ||
                        other.type == pi::EFI_FV_FILETYPE_FFS_PAD ||
                        entry.file.state == formats::FileState::Deleted ||
                        other.state == formats::FileState::Deleted ||
                        !(other.name == entry.file.name),
                    "two files of one name");
    }
  }
  MB_FUZZ_CHECK(volume.free_space_offset >= end && volume.free_space_offset <= volume.length,
                "the free space starts inside a file or past the volume");
  return 0;
}
