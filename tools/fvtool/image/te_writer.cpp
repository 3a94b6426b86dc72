#include "tools/fvtool/image/te_writer.h"

#include <algorithm>
#include <limits>

#include "pi/te_image.h"
#include "tools/fvtool/image/pe32_reader.h"
#include "tools/fvtool/image/te_reader.h"

namespace fvtool {

namespace {

constexpr uint32_t TeHeaderSize = sizeof(pi::EFI_TE_IMAGE_HEADER);

// Debug directory entries hold file offsets, which move with the stripped headers.
void ShiftDebugEntries(Bytes& te, const ExecutableImage& image, uint32_t stripped) {
  if (image.debug_directory.Size == 0) {
    return;
  }
  const auto at =
      FileOffsetOfRva(image, image.debug_directory.VirtualAddress, image.debug_directory.Size);
  if (!at) {
    throw FormatError("debug directory is not in the file");
  }
  const uint64_t first = *at - stripped + TeHeaderSize;
  for (uint64_t offset = 0;
       offset + sizeof(pi::EFI_IMAGE_DEBUG_DIRECTORY_ENTRY) <= image.debug_directory.Size;
       offset += sizeof(pi::EFI_IMAGE_DEBUG_DIRECTORY_ENTRY)) {
    auto entry =
        ReadAt<pi::EFI_IMAGE_DEBUG_DIRECTORY_ENTRY>(te, first + offset, "debug directory entry");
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
  const ExecutableImage image = ReadPe32(pe32);
  const uint32_t stripped = Pe32SectionTableOffset(pe32);
  if (stripped > std::numeric_limits<uint16_t>::max()) {
    throw FormatError("the headers before the section table are too large for a TE image");
  }
  if (image.sections.size() > std::numeric_limits<uint8_t>::max()) {
    throw FormatError("too many sections for a TE image");
  }
  for (const auto& [directory, name] : {std::pair{image.relocation_directory, "base relocation"},
                                        std::pair{image.debug_directory, "debug"}}) {
    const auto at = FileOffsetOfRva(image, directory.VirtualAddress, directory.Size);
    if (directory.Size != 0 && (!at || *at < stripped)) {
      throw FormatError(std::string(name) + " directory is not in the bytes a TE image keeps");
    }
  }
  pi::EFI_TE_IMAGE_HEADER header{};
  header.Signature = pi::EFI_TE_IMAGE_HEADER_SIGNATURE;
  header.Machine = image.machine;
  header.NumberOfSections = static_cast<uint8_t>(image.sections.size());
  header.Subsystem = static_cast<uint8_t>(image.subsystem);
  header.StrippedSize = static_cast<uint16_t>(stripped);
  header.AddressOfEntryPoint = image.entry_point;
  header.BaseOfCode = image.base_of_code;
  header.ImageBase = image.image_base;
  header.DataDirectory[pi::EFI_TE_IMAGE_DIRECTORY_ENTRY_BASERELOC] = image.relocation_directory;
  header.DataDirectory[pi::EFI_TE_IMAGE_DIRECTORY_ENTRY_DEBUG] = image.debug_directory;
  Bytes te(TeHeaderSize + (pe32.size() - stripped));
  WriteAt(std::span<uint8_t>(te), 0, header);
  std::copy(pe32.begin() + stripped, pe32.end(), te.begin() + TeHeaderSize);
  ShiftDebugEntries(te, image, stripped);
  // A TE image has no SizeOfImage: its end is its last section's, which must still hold the
  // entry point and the directories.
  ReadTe(te);
  return te;
}

} // namespace fvtool
