// A TE image from anywhere: fvtool's reader refuses it with a FormatError or describes one whose
// every part lies within the file, which a loader can lay out and a rebase handles soundly.
#include <cstdint>

#include "tests/fuzz/fvtool_image_oracle.h"
#include "tools/fvtool/image/te_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fvtool::ByteView file(data, size);
  try {
    fvtool::fuzz::CheckAcceptedImage(fvtool::ReadTe(file), file);
  } catch (const fvtool::FormatError&) {
  }
  return 0;
}
