// A firmware volume from anywhere, walked by the format readers: it is refused with an error inside
// the input, or its files lie in order, 8-byte aligned, at their data alignment, within the volume
// and before its free space, which is erased to the volume's end; the sections, dependency
// expressions and images of its files keep the readers' rules (formats_oracle.h).
#include <cstdint>

#include "formats/firmware_volume.h"
#include "tests/fuzz/formats_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const formats_fuzz::Input input{data, size};
  const formats::Result<formats::FirmwareVolume> opened = formats::OpenVolume({data, size, 0});
  if (!opened.Ok()) {
    formats_fuzz::CheckError(input, opened.Failure());
    return 0;
  }
  const formats::FirmwareVolume& volume = opened.Value();
  MB_FUZZ_CHECK(volume.Length() <= size && volume.FirstFileOffset <= volume.Length() &&
                    volume.FirstFileOffset >= volume.HeaderLength,
                "the volume's files start outside it or inside its header");
  formats::VolumeFileWalk files(volume);
  uint64_t end = volume.FirstFileOffset;
  for (const formats::FfsFile& file : files) {
    MB_FUZZ_CHECK(formats_fuzz::Inside(file.Whole, volume.Whole) && file.Whole.Origin % 8 == 0 &&
                      file.Whole.Origin >= end,
                  "files are not 8-byte aligned, in order, inside the volume");
    MB_FUZZ_CHECK((file.Whole.Origin + file.HeaderSize) % file.DataAlignment == 0,
                  "a file's data is not at its declared alignment");
    end = file.Whole.Origin + file.Size;
    if (formats::FileTypeHasSections(file.Type) && file.State != formats::FileState::Deleted) {
      formats_fuzz::CheckSections(input, file);
    }
  }
  if (formats::Error error = files.TakeError()) {
    formats_fuzz::CheckError(input, error);
    return 0;
  }
  const size_t free = files.FreeSpaceOffset();
  MB_FUZZ_CHECK(free >= end && free <= volume.Length(),
                "the free space starts inside a file or past the volume");
  for (size_t i = free; i < volume.Length(); ++i) {
    MB_FUZZ_CHECK(data[i] == (volume.ErasePolarity ? 0xFF : 0x00),
                  "the free space holds a byte that is not erased");
  }
  return 0;
}
