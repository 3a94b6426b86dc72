#pragma once

// The base relocations of a checked image (formats/pe_image.h): the blocks of its relocation
// directory, read from the file where a loader finds them, and their entries.

#include "formats/error.h"
#include "formats/pe_image.h"
#include "formats/walk.h"

namespace formats {

struct Relocation {
  uint32_t Rva = 0;
  uint16_t Type = 0; // EFI_IMAGE_REL_BASED_HIGHLOW or EFI_IMAGE_REL_BASED_DIR64
  size_t Offset = 0; // of its entry, in the outermost input

  constexpr uint32_t Width() const { return Type == pi::EFI_IMAGE_REL_BASED_DIR64 ? 8 : 4; }
};

// Every relocation in directory order, padding entries left out. Refuses a directory that is not
// in the file's bytes, a block of a bad size, a type other than HIGHLOW and DIR64, and a site
// outside the image or in its headers.
class RelocationWalk {
public:
  explicit RelocationWalk(const Image& image);

  bool Next(Relocation& relocation);
  [[nodiscard]] Error TakeError() const { return error_; }

  WalkIterator<RelocationWalk, Relocation> begin() {
    return WalkIterator<RelocationWalk, Relocation>(*this);
  }
  WalkIterator<RelocationWalk, Relocation> end() { return {}; }

private:
  bool Fail(size_t offset, const char* what);

  Image image_;
  Bytes directory_;
  size_t block_ = 0;    // of the current block in the directory
  size_t blockEnd_ = 0; // where it ends
  size_t entry_ = 0;    // the next entry
  uint32_t page_ = 0;   // the block's VirtualAddress
  bool ended_ = false;
  Error error_{};
};

} // namespace formats
