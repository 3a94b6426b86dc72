/*
 * Builds an image's memory form in a zeroed buffer indexed by RVA, so gaps and uncopied section
 * tails stay zero, and then relocates that buffer.
 */
#include "tools/fvtool/image/image_loader.h"

#include <algorithm>

#include "tools/fvtool/image/image_reader.h"
#include "tools/fvtool/image/relocations.h"

namespace fvtool {

LoadedImage LoadImage(ByteView file, uint64_t address) {
  const formats::Image image = ReadImage(file);
  LoadedImage loaded;
  loaded.base = address + uint64_t(int64_t{image.BaseOffset});
  loaded.memory.assign(image.SizeOfImage, 0);
  std::copy_n(file.begin(), image.HeaderSize, loaded.memory.begin() + image.HeadersRva());
  for (uint32_t i = 0; i < image.SectionCount; ++i) {
    const formats::ImageSection section = image.Section(i);
    std::copy_n(file.begin() + section.FileOffset, section.LoadedFileBytes(),
                loaded.memory.begin() + section.VirtualAddress);
  }
  // Index 0 is RVA 0, hence the zero offset. The unsigned delta wraps when the base is below
  // ImageBase, and adding it still gives the right address.
  ApplyRelocations(loaded.memory, 0, ReadRelocations(image), loaded.base - image.ImageBase);
  return loaded;
}

} // namespace fvtool
