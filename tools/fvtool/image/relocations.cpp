#include "tools/fvtool/image/relocations.h"

namespace fvtool {

uint32_t Relocation::Width() const {
  return type == pi::EFI_IMAGE_REL_BASED_DIR64 ? 8 : 4;
}

std::vector<Relocation> ReadRelocations(ByteView file, const ExecutableImage& image) {
  std::vector<Relocation> relocations;
  const pi::EFI_IMAGE_DATA_DIRECTORY directory = image.relocation_directory;
  if (directory.Size == 0) {
    return relocations;
  }
  const auto start = FileOffsetOfRva(image, directory.VirtualAddress, directory.Size);
  if (!start) {
    throw FormatError("base relocation directory at RVA " + Hex(directory.VirtualAddress) +
                      " is not in the file");
  }
  uint64_t offset = 0;
  while (offset < directory.Size) {
    const auto block = ReadAt<pi::EFI_IMAGE_BASE_RELOCATION>(file.subspan(*start, directory.Size),
                                                             offset, "base relocation block");
    if (block.SizeOfBlock < sizeof(block) || block.SizeOfBlock % 2 != 0 ||
        block.SizeOfBlock > directory.Size - offset) {
      throw FormatError("base relocation block at RVA " + Hex(directory.VirtualAddress + offset) +
                        " has a bad size " + std::to_string(block.SizeOfBlock));
    }
    for (uint64_t entry = sizeof(block); entry < block.SizeOfBlock; entry += 2) {
      const auto value = ReadAt<uint16_t>(file, *start + offset + entry, "relocation");
      const auto type = static_cast<uint16_t>(value >> pi::EFI_IMAGE_REL_BASED_TYPE_SHIFT);
      const Relocation relocation{
          block.VirtualAddress + (value & pi::EFI_IMAGE_REL_BASED_OFFSET_MASK), type};
      if (type == pi::EFI_IMAGE_REL_BASED_ABSOLUTE) {
        continue;
      }
      if (type != pi::EFI_IMAGE_REL_BASED_HIGHLOW && type != pi::EFI_IMAGE_REL_BASED_DIR64) {
        throw FormatError("relocation type " + std::to_string(type) + " at RVA " +
                          Hex(relocation.rva) + " is not supported");
      }
      if (uint64_t{relocation.rva} + relocation.Width() > image.size_of_image) {
        throw FormatError("relocation at RVA " + Hex(relocation.rva) + " lies outside the image");
      }
      if (int64_t{relocation.rva} < int64_t{image.header_size} - image.base_offset) {
        throw FormatError("relocation at RVA " + Hex(relocation.rva) +
                          " lies in the image headers");
      }
      relocations.push_back(relocation);
    }
    offset += block.SizeOfBlock;
  }
  return relocations;
}

void ApplyRelocations(std::span<uint8_t> buffer, int64_t rva_offset,
                      const std::vector<Relocation>& relocations, uint64_t delta) {
  for (const Relocation& relocation : relocations) {
    const auto at = uint64_t(int64_t{relocation.rva} + rva_offset);
    if (relocation.Width() == 8) {
      WriteAt(buffer, at, ReadAt<uint64_t>(buffer, at, "relocation site") + delta);
    } else {
      WriteAt(buffer, at,
              static_cast<uint32_t>(ReadAt<uint32_t>(buffer, at, "relocation site") + delta));
    }
  }
}

} // namespace fvtool
