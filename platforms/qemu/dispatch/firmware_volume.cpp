#include "platforms/qemu/dispatch/firmware_volume.h"

#include "pi/ffs_sections.h"
#include "pi/firmware_volume.h"
#include "platforms/qemu/debug_console.h"
#include "platforms/qemu/debug_exit.h"

namespace qemu {
namespace {

uint32_t Size24(const uint8_t (&size)[3]) {
  return size[0] | (size[1] << 8) | (size[2] << 16);
}

uint32_t AlignUp(uint32_t value, uint32_t alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

[[noreturn]] void BadVolume(const char* what, uint32_t at) {
  console::Text("qemurom: error firmware volume: ");
  console::Text(what);
  console::Text(" at ");
  console::Hex(at);
  console::Char('\n');
  ExitQemu(ExitCode::PlatformError);
}

bool Erased(const uint8_t* bytes, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    if (bytes[i] != 0xFF) {
      return false;
    }
  }
  return true;
}

void CheckVolumeHeader(const pi::EFI_FIRMWARE_VOLUME_HEADER* fv, uint32_t regionSize,
                       uint32_t base) {
  if (regionSize < sizeof(*fv) || fv->Signature != pi::EFI_FVH_SIGNATURE) {
    BadVolume("no _FVH signature", base);
  }
  if (!(fv->FileSystemGuid == pi::EFI_FIRMWARE_FILE_SYSTEM2_GUID) &&
      !(fv->FileSystemGuid == pi::EFI_FIRMWARE_FILE_SYSTEM3_GUID)) {
    BadVolume("not an FFS volume", base);
  }
  if ((fv->Attributes & pi::EFI_FVB2_ERASE_POLARITY) == 0) {
    BadVolume("erase polarity 0 in a flash that erases to ones", base);
  }
  if (fv->FvLength > regionSize || fv->HeaderLength < sizeof(*fv) ||
      fv->HeaderLength > fv->FvLength || fv->HeaderLength % 2 != 0) {
    BadVolume("volume or header length", base);
  }
  const auto* words = reinterpret_cast<const uint16_t*>(fv);
  uint16_t sum = 0;
  for (uint32_t i = 0; i < fv->HeaderLength / 2u; ++i) {
    sum = static_cast<uint16_t>(sum + words[i]);
  }
  if (sum != 0) {
    BadVolume("header checksum", base);
  }
}

void CheckFileHeader(const pi::EFI_FFS_FILE_HEADER* file, uint32_t at) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(file);
  uint8_t sum = 0;
  for (uint32_t i = 0; i < sizeof(pi::EFI_FFS_FILE_HEADER); ++i) {
    sum = static_cast<uint8_t>(sum + bytes[i]);
  }
  // The header checksum counts State and IntegrityCheck.File as zero.
  sum = static_cast<uint8_t>(sum - file->State - file->IntegrityCheck.File);
  if (sum != 0) {
    BadVolume("file header checksum", at);
  }
}

void ReadSections(PeimFile& peim, const uint8_t* data, uint32_t length, uint32_t at) {
  uint32_t offset = 0;
  while (offset + sizeof(pi::EFI_COMMON_SECTION_HEADER) <= length) {
    const auto* section = reinterpret_cast<const pi::EFI_COMMON_SECTION_HEADER*>(data + offset);
    uint32_t size = Size24(section->Size);
    if (size < sizeof(*section) || size == pi::SectionSizeInExtendedSize ||
        size > length - offset) {
      BadVolume("section size", at + offset);
    }
    const uint8_t* body = data + offset + sizeof(*section);
    uint32_t bodySize = size - sizeof(*section);
    switch (section->Type) {
    case pi::EFI_SECTION_TE:
    case pi::EFI_SECTION_PE32:
      peim.Image = body;
      peim.ImageSize = bodySize;
      peim.ImageIsTe = section->Type == pi::EFI_SECTION_TE;
      break;
    case pi::EFI_SECTION_PEI_DEPEX:
      peim.Depex = body;
      peim.DepexSize = bodySize;
      break;
    case pi::EFI_SECTION_USER_INTERFACE: {
      uint32_t n = 0;
      for (uint32_t i = 0; i + 1 < bodySize && n + 1 < sizeof(peim.Name); i += 2) {
        if (body[i] == 0 && body[i + 1] == 0) {
          break;
        }
        peim.Name[n++] =
            body[i + 1] == 0 && body[i] > ' ' && body[i] < 0x7F ? static_cast<char>(body[i]) : '?';
      }
      peim.Name[n] = '\0';
      break;
    }
    default:
      break;
    }
    offset = AlignUp(offset + size, pi::FfsSectionAlignment);
  }
}

} // namespace

uint32_t FindPeims(const uint8_t* volume, uint32_t regionSize, uint32_t base,
                   PeimFile (&peims)[PeimCapacity]) {
  const auto* fv = reinterpret_cast<const pi::EFI_FIRMWARE_VOLUME_HEADER*>(volume);
  CheckVolumeHeader(fv, regionSize, base);
  auto length = static_cast<uint32_t>(fv->FvLength);
  uint32_t offset = fv->HeaderLength;
  if (fv->ExtHeaderOffset != 0) {
    if (fv->ExtHeaderOffset < fv->HeaderLength ||
        fv->ExtHeaderOffset > length - sizeof(pi::EFI_FIRMWARE_VOLUME_EXT_HEADER)) {
      BadVolume("extended header offset", base);
    }
    const auto* ext =
        reinterpret_cast<const pi::EFI_FIRMWARE_VOLUME_EXT_HEADER*>(volume + fv->ExtHeaderOffset);
    if (ext->ExtHeaderSize < sizeof(*ext) || ext->ExtHeaderSize > length - fv->ExtHeaderOffset) {
      BadVolume("extended header size", base + fv->ExtHeaderOffset);
    }
    offset = fv->ExtHeaderOffset + ext->ExtHeaderSize;
  }
  offset = AlignUp(offset, pi::FfsFileAlignment);
  uint32_t count = 0;
  while (offset <= length && length - offset >= sizeof(pi::EFI_FFS_FILE_HEADER)) {
    const auto* file = reinterpret_cast<const pi::EFI_FFS_FILE_HEADER*>(volume + offset);
    if (Erased(reinterpret_cast<const uint8_t*>(file), sizeof(*file))) {
      break; // free space
    }
    CheckFileHeader(file, base + offset);
    uint32_t size = Size24(file->Size);
    if ((file->Attributes & pi::FFS_ATTRIB_LARGE_FILE) != 0 || size < sizeof(*file) ||
        size > length - offset) {
      BadVolume("file size", base + offset);
    }
    // Erase polarity 1: a set State bit reads as 0.
    auto state = static_cast<pi::EfiFfsFileState>(~file->State);
    bool valid = (state & pi::FfsValidFileState) == pi::FfsValidFileState &&
                 (state & (pi::EFI_FILE_DELETED | pi::EFI_FILE_HEADER_INVALID)) == 0;
    if (valid && file->Type == pi::EFI_FV_FILETYPE_PEIM) {
      if (count == PeimCapacity) {
        BadVolume("more PEIMs than the dispatcher holds", base + offset);
      }
      PeimFile& peim = peims[count++];
      peim = PeimFile{file, nullptr, 0, 0, false, nullptr, 0, {'?', '\0'}};
      ReadSections(peim, reinterpret_cast<const uint8_t*>(file) + sizeof(*file),
                   size - sizeof(*file), base + offset + sizeof(*file));
      if (peim.Image == nullptr) {
        BadVolume("PEIM without an image section", base + offset);
      }
      peim.ImageAddress = base + static_cast<uint32_t>(peim.Image - volume);
    }
    offset = AlignUp(offset + size, pi::FfsFileAlignment);
  }
  return count;
}

} // namespace qemu
