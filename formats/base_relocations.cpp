/*
 * Walks the relocation directory in one forward pass over blocks and the 16-bit entries that
 * follow each block's header. The constructor finds the directory in the file, and Next yields one
 * site a call. A single loop serves both levels: at a block's end it opens the next block,
 * otherwise it decodes an entry. A refusal goes through Fail, which ends the walk for good and
 * leaves the error for TakeError.
 */
#include "formats/base_relocations.h"

namespace formats {

RelocationWalk::RelocationWalk(const Image& image) : image_(image) {
  const pi::EFI_IMAGE_DATA_DIRECTORY directory = image.Relocations;
  if (directory.Size == 0) {
    ended_ = true;
    return;
  }
  size_t start = 0;
  if (!FileOffsetOfRva(image, directory.VirtualAddress, directory.Size, start)) {
    error_ = {image.File.At(0),
              "base relocation directory is not in the image's bytes from the file"};
    ended_ = true;
    return;
  }
  directory_ = image.File.Slice(start, directory.Size);
}

bool RelocationWalk::Fail(size_t offset, const char* what) {
  error_ = {directory_.At(offset), what};
  ended_ = true;
  return false;
}

bool RelocationWalk::Next(Relocation& relocation) {
  while (!ended_) {
    // Both offsets start at zero, so the first call opens the block at offset 0. A block without
    // entries leaves them equal again, and the loop moves on.
    if (entry_ == blockEnd_) {
      block_ = blockEnd_;
      if (block_ == directory_.Size) {
        ended_ = true;
        return false;
      }
      pi::EFI_IMAGE_BASE_RELOCATION block;
      if (!ReadAt(directory_, block_, block)) {
        return Fail(block_, "base relocation block runs past its directory");
      }
      // An even size no smaller than the header makes entry_ land exactly on blockEnd_, which the
      // equality test above relies on: a block of 12 bytes at 0 has entries at 8 and 10, then
      // stops at 12.
      if (block.SizeOfBlock < sizeof(block) || block.SizeOfBlock % 2 != 0 ||
          block.SizeOfBlock > directory_.Size - block_) {
        return Fail(block_ + offsetof(pi::EFI_IMAGE_BASE_RELOCATION, SizeOfBlock),
                    "base relocation block has a bad size");
      }
      page_ = block.VirtualAddress;
      entry_ = block_ + sizeof(block);
      blockEnd_ = block_ + block.SizeOfBlock;
      continue;
    }
    const size_t at = entry_;
    entry_ += sizeof(uint16_t);
    const auto value = Load<uint16_t>(directory_.Data + at);
    const auto type = static_cast<uint16_t>(value >> pi::EFI_IMAGE_REL_BASED_TYPE_SHIFT);
    if (type == pi::EFI_IMAGE_REL_BASED_ABSOLUTE) {
      continue;
    }
    if (type != pi::EFI_IMAGE_REL_BASED_HIGHLOW && type != pi::EFI_IMAGE_REL_BASED_DIR64) {
      return Fail(at, "base relocation type is neither HIGHLOW nor DIR64");
    }
    // Summed in 64 bits so that a page near 4 GiB cannot wrap past the bounds check. With page_
    // 0x2000, the entry 0xA123 is a DIR64 at 0x2123, whose 8 bytes end at 0x212B.
    const uint64_t rva = uint64_t{page_} + (value & pi::EFI_IMAGE_REL_BASED_OFFSET_MASK);
    relocation = {static_cast<uint32_t>(rva), type, directory_.At(at)};
    if (rva + relocation.Width() > image_.SizeOfImage) {
      return Fail(at, "base relocation site lies outside the image");
    }
    if (static_cast<int64_t>(rva) < image_.HeadersEndRva()) {
      return Fail(at, "base relocation site lies in the image headers");
    }
    return true;
  }
  return false;
}

} // namespace formats
