/*
 * Moves an execute-in-place image to a new address and checks the outcome. RebaseInPlace derives
 * the new base, refuses unsound relocation sites, patches a copy of the file and sets its
 * ImageBase. VerifyRebase works from the original and the result alone: it reads the relocations
 * again, recomputes each address and compares the remaining bytes. Both take the base from
 * NewBase, so they agree on what `address` means.
 */
#include "tools/fvtool/image/rebase.h"

#include <algorithm>

#include "tools/fvtool/image/image_reader.h"
#include "tools/fvtool/image/relocations.h"

namespace fvtool {

namespace {

// Gives the base for an image whose first file byte lies at `address`. A TE image with BaseOffset
// -0x150 at 0xFFF00400 runs at base 0xFFF002B0; with BaseOffset 0 the two are equal.
uint64_t NewBase(const formats::Image& image, uint64_t address) {
  const int64_t base_offset = image.BaseOffset;
  const uint64_t base = address + uint64_t(base_offset);
  // An IA-32 image holds 32-bit addresses, whatever the width of a TE header's ImageBase.
  const bool addresses_32 =
      image.ImageBaseWidth == 4 || image.Machine == pi::EFI_IMAGE_MACHINE_IA32;
  // The 32-bit limit is 2^32 itself, so an image may end exactly at 4 GiB. 2^64 does not fit the
  // type, so the other limit is one less.
  const uint64_t limit = addresses_32 ? uint64_t{UINT32_MAX} + 1 : UINT64_MAX;
  // The unsigned sum above wraps when the offset reaches below address 0, so that case is tested
  // on the inputs instead.
  const bool before_zero = base_offset < 0 && address < uint64_t(-base_offset);
  if (before_zero || base > limit - image.SizeOfImage) {
    throw FormatError("the image cannot run at base " + Hex(base) + ": it would not fit below " +
                      Hex(limit));
  }
  return base;
}

// Once sorted, any overlap shows up between neighbours, so callers compare each site only with the
// one before it.
void SortByRva(std::vector<formats::Relocation>& relocations) {
  std::sort(
      relocations.begin(), relocations.end(),
      [](const formats::Relocation& a, const formats::Relocation& b) { return a.Rva < b.Rva; });
}

uint64_t ReadAddress(ByteView bytes, uint64_t offset, uint32_t width) {
  return width == 8 ? ReadAt<uint64_t>(bytes, offset, "address")
                    : ReadAt<uint32_t>(bytes, offset, "address");
}

// Refuses relocations no rebase can apply soundly: two sites sharing bytes, or an address that
// does not point into the image at its ImageBase (a shift would not keep it pointing anywhere
// meaningful).
void RequireSoundSites(ByteView file, const formats::Image& image,
                       std::vector<formats::Relocation> relocations) {
  // The list was passed by value; sorting it leaves the caller's directory order alone.
  SortByRva(relocations);
  for (size_t i = 0; i < relocations.size(); ++i) {
    const formats::Relocation& site = relocations[i];
    if (i > 0 && relocations[i - 1].Rva + relocations[i - 1].Width() > site.Rva) {
      throw FormatError("relocation sites at RVA " + Hex(relocations[i - 1].Rva) + " and " +
                        Hex(site.Rva) + " overlap: an address would move twice");
    }
    const uint64_t value =
        ReadAddress(file, uint64_t(int64_t{site.Rva} + image.BaseOffset), site.Width());
    // The image's end address passes too, since code may hold one-past-the-end pointers. With
    // ImageBase 0x1000 and SizeOfImage 0x3000, values from 0x1000 through 0x4000 are accepted.
    if (value < image.ImageBase || value > image.ImageBase + image.SizeOfImage) {
      throw FormatError("the address at RVA " + Hex(site.Rva) + " (" + Hex(value) +
                        ") does not point into the image at its ImageBase " + Hex(image.ImageBase));
    }
  }
}

} // namespace

Bytes RebaseInPlace(ByteView file, uint64_t address) {
  const formats::Image image = ReadImage(file);
  Check(formats::CheckInPlaceLayout(image));
  const uint64_t base = NewBase(image, address);
  const std::vector<formats::Relocation> relocations = ReadRelocations(image);
  // The sites are judged by their unpatched values, which are relative to the old ImageBase, so
  // this precedes ApplyRelocations.
  RequireSoundSites(file, image, relocations);
  Bytes rebased(file.begin(), file.end());
  // The buffer is the file itself, so BaseOffset turns each RVA into a file offset.
  ApplyRelocations(rebased, image.BaseOffset, relocations, base - image.ImageBase);
  // ImageBase is written separately, at the width of its header field, so that it matches the
  // moved addresses.
  if (image.ImageBaseWidth == 8) {
    WriteAt(std::span<uint8_t>(rebased), image.ImageBaseField, base);
  } else {
    WriteAt(std::span<uint8_t>(rebased), image.ImageBaseField, static_cast<uint32_t>(base));
  }
  return rebased;
}

void VerifyRebase(ByteView original, ByteView rebased, uint64_t address) {
  const formats::Image image = ReadImage(original);
  const uint64_t base = NewBase(image, address);
  // With equal sizes, the byte comparison at the end can use one offset for both buffers.
  if (rebased.size() != original.size()) {
    throw FormatError("the rebased image differs in size from the original");
  }
  if (ReadAddress(rebased, image.ImageBaseField, image.ImageBaseWidth) != base) {
    throw FormatError("the rebased image's ImageBase is not " + Hex(base));
  }
  std::vector<formats::Relocation> relocations = ReadRelocations(image);
  SortByRva(relocations);
  // Which bytes may change: the ImageBase field and the relocation sites, each site once.
  std::vector<bool> may_change(original.size(), false);
  std::fill_n(may_change.begin() + image.ImageBaseField, image.ImageBaseWidth, true);
  for (size_t i = 0; i < relocations.size(); ++i) {
    const formats::Relocation& site = relocations[i];
    if (i > 0 && relocations[i - 1].Rva + relocations[i - 1].Width() > site.Rva) {
      throw FormatError("relocation sites at RVA " + Hex(relocations[i - 1].Rva) + " and " +
                        Hex(site.Rva) + " overlap: an address would move twice");
    }
    const uint64_t at = uint64_t(int64_t{site.Rva} + image.BaseOffset);
    const uint64_t before = ReadAddress(original, at, site.Width());
    const uint64_t after = ReadAddress(rebased, at, site.Width());
    // The expected value is cut to the site's width, just as ApplyRelocations stores it. For
    // example, 0x00401234 moved from base 0x00400000 to 0xFFF002B0 becomes 0xFFF014E4.
    const uint64_t width_mask = site.Width() == 8 ? UINT64_MAX : UINT32_MAX;
    if (after != ((before + base - image.ImageBase) & width_mask)) {
      throw FormatError("the address at RVA " + Hex(site.Rva) + " is " + Hex(after) +
                        " after rebasing; moved once it is " +
                        Hex((before + base - image.ImageBase) & width_mask));
    }
    if (after < base || after > base + image.SizeOfImage) {
      throw FormatError("the address at RVA " + Hex(site.Rva) + " (" + Hex(after) +
                        ") does not point into the image at its base " + Hex(base));
    }
    std::fill_n(may_change.begin() + int64_t(at), site.Width(), true);
  }
  // This pass has to follow the site loop: until every site is marked, a properly moved address
  // would look like a stray change.
  for (size_t offset = 0; offset < original.size(); ++offset) {
    if (!may_change[offset] && original[offset] != rebased[offset]) {
      throw FormatError("the rebased image changed byte " + Hex(offset) +
                        ", which no relocation covers");
    }
  }
}

} // namespace fvtool
