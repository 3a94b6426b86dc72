// A PE32 or TE image from anywhere, through fvtool's loader, rebase and TE writer over the format
// readers: an accepted image loads to its size with every relocation site inside it, a rebase in
// place is refused or passes its own check, and the TE form of a PE32 reads back with the same
// entry point, base and sections.
#include <cstdint>

#include "tests/fuzz/fuzz_check.h"
#include "tools/fvtool/image/image_loader.h"
#include "tools/fvtool/image/image_reader.h"
#include "tools/fvtool/image/rebase.h"
#include "tools/fvtool/image/relocations.h"
#include "tools/fvtool/image/te_writer.h"

namespace {

void CheckLoadAndRebase(fvtool::ByteView file, const formats::Image& image) {
  try {
    for (const formats::Relocation& relocation : fvtool::ReadRelocations(image)) {
      MB_FUZZ_CHECK(uint64_t{relocation.Rva} + relocation.Width() <= image.SizeOfImage,
                    "a relocation site lies outside the image");
    }
    const fvtool::LoadedImage loaded = fvtool::LoadImage(file, 0x00800000);
    MB_FUZZ_CHECK(loaded.memory.size() == image.SizeOfImage,
                  "the loaded image is not the image's size");
  } catch (const fvtool::FormatError&) {
    return;
  }
  constexpr uint64_t address = 0xFFF00100;
  fvtool::Bytes rebased;
  try {
    rebased = fvtool::RebaseInPlace(file, address);
  } catch (const fvtool::FormatError&) {
    return;
  }
  try {
    fvtool::VerifyRebase(file, rebased, address);
  } catch (const fvtool::FormatError&) {
    MB_FUZZ_CHECK(false, "a rebase the tool made fails its check");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fvtool::ByteView file(data, size);
  formats::Image image;
  try {
    image = fvtool::ReadImage(file);
  } catch (const fvtool::FormatError&) {
    return 0;
  }
  CheckLoadAndRebase(file, image);
  if (image.Format != formats::ImageFormat::Pe32) {
    return 0;
  }
  fvtool::Bytes te;
  try {
    te = fvtool::MakeTe(file);
  } catch (const fvtool::FormatError&) {
    return 0;
  }
  const formats::Image te_image = fvtool::ReadTe(te);
  MB_FUZZ_CHECK(te_image.EntryPoint == image.EntryPoint && te_image.ImageBase == image.ImageBase &&
                    te_image.SectionCount == image.SectionCount,
                "the TE form differs from its PE32 in entry point, base or sections");
  return 0;
}
