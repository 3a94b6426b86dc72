// A PE32 image from anywhere: fvtool's reader refuses it with a FormatError or describes one
// whose every part lies within the file; its TE form reads back with the same entry point, base
// and sections.
#include <cstdint>

#include "tests/fuzz/fvtool_image_oracle.h"
#include "tools/fvtool/image/pe32_reader.h"
#include "tools/fvtool/image/te_reader.h"
#include "tools/fvtool/image/te_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fvtool::ByteView file(data, size);
  fvtool::ExecutableImage image;
  try {
    image = fvtool::ReadPe32(file);
  } catch (const fvtool::FormatError&) {
    return 0;
  }
  fvtool::fuzz::CheckAcceptedImage(image, file);
  fvtool::Bytes te;
  try {
    te = fvtool::MakeTe(file);
  } catch (const fvtool::FormatError&) {
    return 0;
  }
  const fvtool::ExecutableImage te_image = fvtool::ReadTe(te);
  MB_FUZZ_CHECK(te_image.entry_point == image.entry_point &&
                    te_image.image_base == image.image_base &&
                    te_image.sections.size() == image.sections.size(),
                "the TE form differs from its PE32 in entry point, base or sections");
  return 0;
}
