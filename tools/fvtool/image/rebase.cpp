#include "tools/fvtool/image/rebase.h"

#include <algorithm>

#include "tools/fvtool/image/image_reader.h"
#include "tools/fvtool/image/relocations.h"

namespace fvtool {

namespace {

void RequireInPlaceLayout(const ExecutableImage& image, uint64_t file_size) {
  for (const ImageSection& section : image.sections) {
    if (section.virtual_size > section.file_size) {
      throw FormatError("section " + section.name + " has " + std::to_string(section.file_size) +
                        " bytes in the file for " + std::to_string(section.virtual_size) +
                        " in memory: the image cannot execute in place");
    }
    if (section.file_size != 0 &&
        int64_t{section.file_offset} != section.virtual_address + image.base_offset) {
      throw FormatError("section " + section.name + " lies in the file apart from its RVA " +
                        Hex(section.virtual_address) + ": the image cannot execute in place");
    }
  }
  if (int64_t{image.size_of_image} + image.base_offset > int64_t(file_size)) {
    throw FormatError("the file is shorter than the image: it cannot execute in place");
  }
}

uint64_t NewBase(const ExecutableImage& image, uint64_t address) {
  const uint64_t base = address + uint64_t(image.base_offset);
  // An IA-32 image holds 32-bit addresses, whatever the width of a TE header's ImageBase.
  const bool addresses_32 =
      image.image_base_width == 4 || image.machine == pi::EFI_IMAGE_MACHINE_IA32;
  const uint64_t limit = addresses_32 ? uint64_t{UINT32_MAX} + 1 : UINT64_MAX;
  const bool before_zero = image.base_offset < 0 && address < uint64_t(-image.base_offset);
  if (before_zero || base > limit - image.size_of_image) {
    throw FormatError("the image cannot run at base " + Hex(base) + ": it would not fit below " +
                      Hex(limit));
  }
  return base;
}

uint64_t ReadAddress(ByteView bytes, uint64_t offset, uint32_t width) {
  return width == 8 ? ReadAt<uint64_t>(bytes, offset, "address")
                    : ReadAt<uint32_t>(bytes, offset, "address");
}

// Refuses relocations no rebase can apply soundly: two sites sharing bytes, or an address that
// does not point into the image at its ImageBase (a shift would not keep it pointing anywhere
// meaningful).
void RequireSoundSites(ByteView file, const ExecutableImage& image,
                       std::vector<Relocation> relocations) {
  std::sort(relocations.begin(), relocations.end(),
            [](const Relocation& a, const Relocation& b) { return a.rva < b.rva; });
  for (size_t i = 0; i < relocations.size(); ++i) {
    const Relocation& site = relocations[i];
    if (i > 0 && relocations[i - 1].rva + relocations[i - 1].Width() > site.rva) {
      throw FormatError("relocation sites at RVA " + Hex(relocations[i - 1].rva) + " and " +
                        Hex(site.rva) + " overlap: an address would move twice");
    }
    const uint64_t value =
        ReadAddress(file, uint64_t(int64_t{site.rva} + image.base_offset), site.Width());
    if (value < image.image_base || value > image.image_base + image.size_of_image) {
      throw FormatError("the address at RVA " + Hex(site.rva) + " (" + Hex(value) +
                        ") does not point into the image at its ImageBase " +
                        Hex(image.image_base));
    }
  }
}

} // namespace

Bytes RebaseInPlace(ByteView file, uint64_t address) {
  const ExecutableImage image = ReadImage(file);
  RequireInPlaceLayout(image, file.size());
  const uint64_t base = NewBase(image, address);
  const std::vector<Relocation> relocations = ReadRelocations(file, image);
  RequireSoundSites(file, image, relocations);
  Bytes rebased(file.begin(), file.end());
  ApplyRelocations(rebased, image.base_offset, relocations, base - image.image_base);
  if (image.image_base_width == 8) {
    WriteAt(std::span<uint8_t>(rebased), image.image_base_field, base);
  } else {
    WriteAt(std::span<uint8_t>(rebased), image.image_base_field, static_cast<uint32_t>(base));
  }
  return rebased;
}

void VerifyRebase(ByteView original, ByteView rebased, uint64_t address) {
  const ExecutableImage image = ReadImage(original);
  const uint64_t base = NewBase(image, address);
  if (rebased.size() != original.size()) {
    throw FormatError("the rebased image differs in size from the original");
  }
  if (ReadAddress(rebased, image.image_base_field, image.image_base_width) != base) {
    throw FormatError("the rebased image's ImageBase is not " + Hex(base));
  }
  std::vector<Relocation> relocations = ReadRelocations(original, image);
  std::sort(relocations.begin(), relocations.end(),
            [](const Relocation& a, const Relocation& b) { return a.rva < b.rva; });
  // Which bytes may change: the ImageBase field and the relocation sites, each site once.
  std::vector<bool> may_change(original.size(), false);
  std::fill_n(may_change.begin() + image.image_base_field, image.image_base_width, true);
  for (size_t i = 0; i < relocations.size(); ++i) {
    const Relocation& site = relocations[i];
    if (i > 0 && relocations[i - 1].rva + relocations[i - 1].Width() > site.rva) {
      throw FormatError("relocation sites at RVA " + Hex(relocations[i - 1].rva) + " and " +
                        Hex(site.rva) + " overlap: an address would move twice");
    }
    const uint64_t at = uint64_t(int64_t{site.rva} + image.base_offset);
    const uint64_t before = ReadAddress(original, at, site.Width());
    const uint64_t after = ReadAddress(rebased, at, site.Width());
    const uint64_t width_mask = site.Width() == 8 ? UINT64_MAX : UINT32_MAX;
    if (after != ((before + base - image.image_base) & width_mask)) {
      throw FormatError("the address at RVA " + Hex(site.rva) + " is " + Hex(after) +
                        " after rebasing; moved once it is " +
                        Hex((before + base - image.image_base) & width_mask));
    }
    if (after < base || after > base + image.size_of_image) {
      throw FormatError("the address at RVA " + Hex(site.rva) + " (" + Hex(after) +
                        ") does not point into the image at its base " + Hex(base));
    }
    std::fill_n(may_change.begin() + int64_t(at), site.Width(), true);
  }
  for (size_t offset = 0; offset < original.size(); ++offset) {
    if (!may_change[offset] && original[offset] != rebased[offset]) {
      throw FormatError("the rebased image changed byte " + Hex(offset) +
                        ", which no relocation covers");
    }
  }
}

} // namespace fvtool
