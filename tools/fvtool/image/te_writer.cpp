/*
 * Converts a PE32 file to TE by replacing everything before the section table with a TE header.
 * MakeTe first checks that the values fit the narrower TE fields and that both directories survive
 * the cut, then copies the rest, corrects the file offsets in the debug entries and reads the
 * result back.
 */
#include "tools/fvtool/image/te_writer.h"

#include <algorithm>
#include <limits>

#include "pi/te_image.h"
#include "tools/fvtool/image/image_reader.h"

namespace fvtool {

namespace {

constexpr uint32_t TeHeaderSize = sizeof(pi::EFI_TE_IMAGE_HEADER);

// Debug directory entries hold file offsets, which move with the stripped headers.
void ShiftDebugEntries(Bytes& te, const formats::Image& image, uint32_t stripped) {
  if (image.Debug.Size == 0) {
    return;
  }
  // `image` describes the PE32 file, so this is an offset in that file and still has to be
  // converted.
  const auto at = FileOffsetOfRva(image, image.Debug.VirtualAddress, image.Debug.Size);
  if (!at) {
    throw FormatError("debug directory is not in the file");
  }
  // With 0x178 bytes stripped, offset 0x600 becomes 0x600 - 0x178 + 0x28 = 0x4B0. MakeTe has
  // checked that the offset is not below `stripped`, so the subtraction cannot wrap.
  const uint64_t first = *at - stripped + TeHeaderSize;
  for (uint64_t offset = 0;
       offset + sizeof(pi::EFI_IMAGE_DEBUG_DIRECTORY_ENTRY) <= image.Debug.Size;
       offset += sizeof(pi::EFI_IMAGE_DEBUG_DIRECTORY_ENTRY)) {
    auto entry =
        ReadAt<pi::EFI_IMAGE_DEBUG_DIRECTORY_ENTRY>(te, first + offset, "debug directory entry");
    // An offset of 0 names no place in the file and stays 0.
    if (entry.FileOffset != 0) {
      if (entry.FileOffset < stripped) {
        throw FormatError("debug data lies in the headers a TE image strips");
      }
      entry.FileOffset = entry.FileOffset - stripped + TeHeaderSize;
      WriteAt(std::span<uint8_t>(te), first + offset, entry);
    }
  }
}

} // namespace

Bytes MakeTe(ByteView pe32) {
  const formats::Image image = ReadPe32(pe32);
  const uint32_t stripped = image.SectionTableOffset;
  // StrippedSize has 16 bits and NumberOfSections 8; larger values would be cut by the casts
  // below.
  if (stripped > std::numeric_limits<uint16_t>::max()) {
    throw FormatError("the headers before the section table are too large for a TE image");
  }
  if (image.SectionCount > std::numeric_limits<uint8_t>::max()) {
    throw FormatError("too many sections for a TE image");
  }
  for (const auto& [directory, name] :
       {std::pair{image.Relocations, "base relocation"}, std::pair{image.Debug, "debug"}}) {
    const auto at = FileOffsetOfRva(image, directory.VirtualAddress, directory.Size);
    // An absent directory passes whatever the lookup returned, because only its size is looked at.
    if (directory.Size != 0 && (!at || *at < stripped)) {
      throw FormatError(std::string(name) + " directory is not in the bytes a TE image keeps");
    }
  }
  pi::EFI_TE_IMAGE_HEADER header{};
  header.Signature = pi::EFI_TE_IMAGE_HEADER_SIGNATURE;
  header.Machine = image.Machine;
  header.NumberOfSections = static_cast<uint8_t>(image.SectionCount);
  header.Subsystem = static_cast<uint8_t>(image.Subsystem);
  header.StrippedSize = static_cast<uint16_t>(stripped);
  header.AddressOfEntryPoint = image.EntryPoint;
  header.BaseOfCode = image.BaseOfCode;
  header.ImageBase = image.ImageBase;
  header.DataDirectory[pi::EFI_TE_IMAGE_DIRECTORY_ENTRY_BASERELOC] = image.Relocations;
  header.DataDirectory[pi::EFI_TE_IMAGE_DIRECTORY_ENTRY_DEBUG] = image.Debug;
  Bytes te(TeHeaderSize + (pe32.size() - stripped));
  WriteAt(std::span<uint8_t>(te), 0, header);
  // The section headers are copied with their PE32 file offsets; ReadTe applies the shift when it
  // reads them.
  std::copy(pe32.begin() + stripped, pe32.end(), te.begin() + TeHeaderSize);
  // This patches the copied bytes, so it must come after the copy.
  ShiftDebugEntries(te, image, stripped);
  // A TE image has no SizeOfImage: its end is its last section's, which must still hold the
  // entry point and the directories.
  ReadTe(te);
  return te;
}

} // namespace fvtool
