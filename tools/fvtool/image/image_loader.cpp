#include "tools/fvtool/image/image_loader.h"

#include <algorithm>

#include "tools/fvtool/image/image_reader.h"
#include "tools/fvtool/image/relocations.h"

namespace fvtool {

LoadedImage LoadImage(ByteView file, uint64_t address) {
  const ExecutableImage image = ReadImage(file);
  LoadedImage loaded;
  loaded.base = address + uint64_t(image.base_offset);
  loaded.memory.assign(image.size_of_image, 0);
  const int64_t headers_rva = -image.base_offset;
  std::copy_n(file.begin(), image.header_size, loaded.memory.begin() + headers_rva);
  for (const ImageSection& section : image.sections) {
    std::copy_n(file.begin() + section.file_offset, section.LoadedFileBytes(),
                loaded.memory.begin() + section.virtual_address);
  }
  ApplyRelocations(loaded.memory, 0, ReadRelocations(file, image), loaded.base - image.image_base);
  return loaded;
}

} // namespace fvtool
