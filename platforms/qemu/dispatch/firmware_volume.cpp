/*
 * Collects the PEIMs of a firmware volume into a table the dispatcher can run from. FindPeims
 * opens the volume and walks its files, and ReadSections fills in each PEIM's image, dependency
 * expression and name. Entries point into the volume's own bytes, so the volume must stay readable
 * as long as they are used. A defect found on the way ends the run through BadVolume.
 */
#include "platforms/qemu/dispatch/firmware_volume.h"

#include "formats/ffs_section.h"
#include "formats/firmware_volume.h"
#include "platforms/qemu/debug_console.h"
#include "platforms/qemu/debug_exit.h"

namespace qemu {
namespace {

[[noreturn]] void BadVolume(const char* what, uint32_t at) {
  console::Text("qemurom: error firmware volume: ");
  console::Text(what);
  console::Text(" at ");
  console::Hex(at);
  console::Char('\n');
  ExitQemu(ExitCode::PlatformError);
}

// Reader offsets count from the start of the volume, so adding base turns them into flash
// addresses.
[[noreturn]] void BadVolume(const formats::Error& error, uint32_t base) {
  BadVolume(error.What, base + static_cast<uint32_t>(error.Offset));
}

// The name in ASCII, '?' for each character that is not printable ASCII.
void CopyName(const formats::Ucs2Text& text, char (&name)[32]) {
  uint32_t n = 0;
  // Stops at 31 characters to leave room for the terminator. A space becomes '?' too, so a name
  // prints as a single word.
  for (; n < text.Length() && n + 1 < sizeof(name); ++n) {
    const uint16_t c = text.At(n);
    name[n] = c > ' ' && c < 0x7F ? static_cast<char>(c) : '?';
  }
  name[n] = '\0';
}

void ReadSections(PeimFile& peim, const formats::FfsFile& file, uint32_t base) {
  formats::SectionWalk sections(file.Data());
  for (const formats::FfsSection& section : sections) {
    // If a section type occurs twice, the later one replaces the earlier; types without a case are
    // ignored.
    switch (section.Type) {
    case pi::EFI_SECTION_TE:
    case pi::EFI_SECTION_PE32:
      peim.Image = section.Body();
      peim.ImageIsTe = section.Type == pi::EFI_SECTION_TE;
      break;
    case pi::EFI_SECTION_PEI_DEPEX:
      peim.Depex = section.Body();
      break;
    case pi::EFI_SECTION_USER_INTERFACE: {
      const formats::Result<formats::Ucs2Text> text = formats::ReadUcs2Text(section.Body());
      if (!text.Ok()) {
        BadVolume(text.Failure(), base);
      }
      CopyName(text.Value(), peim.Name);
      break;
    }
    default:
      break;
    }
  }
  // The walk also stops at a malformed section, so only this check tells an error from the normal
  // end.
  if (formats::Error error = sections.TakeError()) {
    BadVolume(error, base);
  }
}

} // namespace

uint32_t FindPeims(const uint8_t* volume, uint32_t regionSize, uint32_t base,
                   PeimFile (&peims)[PeimCapacity]) {
  const formats::Result<formats::FirmwareVolume> opened =
      formats::OpenVolume({volume, regionSize, 0});
  if (!opened.Ok()) {
    BadVolume(opened.Failure(), base);
  }
  if (!opened.Value().ErasePolarity) {
    BadVolume("erase polarity 0 in a flash that erases to ones", base);
  }
  uint32_t count = 0;
  formats::VolumeFileWalk files(opened.Value());
  for (const formats::FfsFile& file : files) {
    if (file.Type != pi::EFI_FV_FILETYPE_PEIM || file.State == formats::FileState::Deleted) {
      continue;
    }
    const auto at = base + static_cast<uint32_t>(file.Whole.Origin);
    if (count == PeimCapacity) {
      BadVolume("more PEIMs than the dispatcher holds", at);
    }
    PeimFile& peim = peims[count++];
    peim = PeimFile{};
    // Stands as the name unless ReadSections finds a user interface section.
    peim.Name[0] = '?';
    peim.File = reinterpret_cast<const pi::EFI_FFS_FILE_HEADER*>(file.Whole.Data);
    ReadSections(peim, file, base);
    if (peim.Image.Data == nullptr) {
      BadVolume("PEIM without an image section", at);
    }
    // A base of 0xFFE00000 and an image at offset 0x1234 give 0xFFE01234.
    peim.ImageAddress = base + static_cast<uint32_t>(peim.Image.Origin);
  }
  if (formats::Error error = files.TakeError()) {
    BadVolume(error, base);
  }
  return count;
}

} // namespace qemu
