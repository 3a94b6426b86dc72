// What every image fvtool reads must keep, for the PE32 and TE harnesses: its sections' bytes
// lie within the file, its relocations within the image, a loader can lay it out, and a rebase
// in place either is refused or passes its own check.
#pragma once

#include "tests/fuzz/fuzz_check.h"
#include "tools/fvtool/image/executable_image.h"
#include "tools/fvtool/image/image_loader.h"
#include "tools/fvtool/image/rebase.h"
#include "tools/fvtool/image/relocations.h"

namespace fvtool::fuzz {

inline void CheckAcceptedImage(const ExecutableImage& image, ByteView file) {
  for (const ImageSection& section : image.sections) {
    if (section.LoadedFileBytes() != 0) {
      MB_FUZZ_CHECK(uint64_t{section.file_offset} + section.LoadedFileBytes() <= file.size(),
                    "a section's bytes lie beyond the file");
    }
  }
  try {
    for (const Relocation& relocation : ReadRelocations(file, image)) {
      MB_FUZZ_CHECK(uint64_t{relocation.rva} + relocation.Width() <= image.size_of_image,
                    "a relocation site lies outside the image");
    }
    const LoadedImage loaded = LoadImage(file, 0x00800000);
    MB_FUZZ_CHECK(loaded.memory.size() == image.size_of_image,
                  "the loaded image is not the image's size");
  } catch (const FormatError&) {
    return;
  }
  constexpr uint64_t address = 0xFFF00100;
  Bytes rebased;
  try {
    rebased = RebaseInPlace(file, address);
  } catch (const FormatError&) {
    return;
  }
  try {
    VerifyRebase(file, rebased, address);
  } catch (const FormatError&) {
    MB_FUZZ_CHECK(false, "a rebase the tool made fails its check");
  }
}

} // namespace fvtool::fuzz
