/*
 * Fills in one fixed set of PEIM contents around a caller's image, so tests vary the image or
 * single fields and share the rest.
 */
#include "tests/tools/fvtool/test_files.h"

#include "pi/guids.h"

namespace fvtool::test {

PeimFileContents ModuleContents(const Bytes& image) {
  PeimFileContents contents;
  contents.name = pi::guids::MeasuredBootPeiFile;
  contents.needed_ppis = {pi::guids::EFI_PEI_PCD_PPI, pi::guids::TokenPcdPpi};
  contents.image = image;
  contents.image_alignment = 32;
  contents.user_interface = "MeasuredBootPei";
  contents.build_number = 7;
  contents.version = "1.0";
  return contents;
}

} // namespace fvtool::test
