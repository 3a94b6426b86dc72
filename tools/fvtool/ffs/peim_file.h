// The FFS file of a PEIM: its dependency expression, its image (TE or PE32) placed so that the
// image's base falls on the image alignment once the file sits in a volume, a user-interface and
// a version section.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pi/base.h"
#include "tools/fvtool/common/bytes.h"

namespace fvtool {

struct PeimFileContents {
  pi::Guid name{};
  std::vector<pi::Guid> needed_ppis; // each installed before the PEIM's dispatch
  Bytes image;                       // TE or PE32; the section type follows its signature
  uint32_t image_alignment = 32;     // of the image's base in memory
  std::string user_interface;
  uint16_t build_number = 0;
  std::string version;
};

// Sections in this order: PEI_DEPEX, a RAW pad section when the image needs one, the image,
// USER_INTERFACE, VERSION. The file's data alignment is the smallest PI defines that keeps the
// image's base aligned.
Bytes MakePeimFile(const PeimFileContents& contents);

} // namespace fvtool
