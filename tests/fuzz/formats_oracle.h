// What every input the format readers take must keep, for the formats harnesses: an error points
// inside the input, every part handed on lies inside its container, a dependency expression is
// valid or not whatever the PPIs answer, and an accepted image keeps every section and
// relocation site inside itself, past its headers.
#pragma once

#include "formats/base_relocations.h"
#include "formats/depex.h"
#include "formats/ffs_file.h"
#include "formats/ffs_section.h"
#include "formats/pe_image.h"
#include "tests/fuzz/fuzz_check.h"

namespace formats_fuzz {

// The input the harness was given.
struct Input {
  const uint8_t* data;
  // Error offsets and relocation entries found deep in a nested section are also held against this
  // size, so the readers must count their offsets from the start of the whole input.
  size_t size;
};

inline void CheckError(const Input& input, const formats::Error& error) {
  // An offset equal to the size passes, so an error may point just past the last byte.
  MB_FUZZ_CHECK(error.What != nullptr && error.Offset <= input.size,
                "an error does not point inside the input");
}

// Whether part lies inside whole, with the offset it claims.
inline bool Inside(const formats::Bytes& part, const formats::Bytes& whole) {
  // The order matters: the first two tests keep the unsigned subtractions from wrapping. With
  // whole at origin 0x40, size 0x20, a part at 0x58 may hold 8 bytes (0x18 <= 0x18) but not 9
  // (0x18 <= 0x17 fails). The last test ties the claimed origin to the real pointer.
  return part.Origin >= whole.Origin && part.Size <= whole.Size &&
         part.Origin - whole.Origin <= whole.Size - part.Size &&
         part.Data == whole.Data + (part.Origin - whole.Origin);
}

inline bool Installed(const pi::Guid& ppi, const void*) {
  // The answer depends on the GUID alone, so an input can meet both present and absent PPIs and
  // still replays the same way.
  return (ppi.Data1 & 1) != 0;
}

inline void CheckDepex(const Input& input, const formats::Bytes& expression) {
  const formats::Error invalid = formats::ValidatePeiDepex(expression);
  const formats::Result<bool> evaluated = formats::EvaluatePeiDepex(expression, Installed, nullptr);
  // Only whether evaluation succeeds is compared; a result of false is as good as true.
  MB_FUZZ_CHECK(!invalid == evaluated.Ok(), "validation and evaluation disagree");
  if (invalid) {
    CheckError(input, invalid);
    MB_FUZZ_CHECK(evaluated.Failure().Offset == invalid.Offset,
                  "evaluation refuses at another place than validation");
  }
}

inline void CheckImage(const Input& input, const formats::Result<formats::Image>& read) {
  if (!read.Ok()) {
    CheckError(input, read.Failure());
    return;
  }
  const formats::Image& image = read.Value();
  MB_FUZZ_CHECK(image.SizeOfImage <= formats::MaxImageSize && image.HeaderSize <= image.File.Size,
                "the image's headers are not within its file");
  uint64_t end = 0;
  for (uint32_t i = 0; i < image.SectionCount; ++i) {
    const formats::ImageSection section = image.Section(i);
    MB_FUZZ_CHECK(uint64_t{section.FileOffset} + section.LoadedFileBytes() <= image.File.Size,
                  "a section's bytes lie beyond the file");
    // A section may start exactly where the last one ended: after one at 0x1000 with 0x200 bytes
    // in memory, 0x1200 passes and 0x11FF fails.
    MB_FUZZ_CHECK(section.VirtualAddress >= end &&
                      int64_t{section.VirtualAddress} >= image.HeadersEndRva(),
                  "sections overlap each other or the headers in memory");
    // Widened before the addition, so a sum past 32 bits cannot wrap to a small end and slip
    // through the next check.
    end = uint64_t{section.VirtualAddress} + section.MemorySize();
    MB_FUZZ_CHECK(end <= image.SizeOfImage, "a section ends beyond the image");
  }
  MB_FUZZ_CHECK(image.EntryPoint < image.SizeOfImage, "the entry point lies outside the image");
  formats::RelocationWalk relocations(image);
  for (const formats::Relocation& relocation : relocations) {
    MB_FUZZ_CHECK(uint64_t{relocation.Rva} + relocation.Width() <= image.SizeOfImage &&
                      int64_t{relocation.Rva} >= image.HeadersEndRva(),
                  "a relocation site lies outside the image or in its headers");
    MB_FUZZ_CHECK(relocation.Offset + 2 <= input.size, "a relocation entry lies beyond the input");
  }
  // Asked only after the loop, since the walk itself has no other way here to tell a malformed
  // table from a finished one; sites handed out before the error have been checked already.
  if (formats::Error error = relocations.TakeError()) {
    CheckError(input, error);
  }
  // A readable image may still be refused for use in place; the size limit below binds only those
  // that pass.
  if (formats::Error error = formats::CheckInPlaceLayout(image)) {
    CheckError(input, error);
  } else {
    MB_FUZZ_CHECK(image.LoadedSize() <= image.File.Size,
                  "an image laid out in place is longer than its file");
  }
}

// The sections of a file that holds them, and what the readers make of their contents.
inline void CheckSections(const Input& input, const formats::FfsFile& file) {
  const formats::Bytes data = file.Data();
  MB_FUZZ_CHECK(Inside(data, file.Whole), "a file's data is not inside the file");
  formats::SectionWalk sections(data);
  uint64_t end = data.Origin;
  for (const formats::FfsSection& section : sections) {
    // Alignment counts from the start of the file's data, not of the input. Inside comes first, so
    // the subtraction cannot wrap.
    MB_FUZZ_CHECK(Inside(section.Whole, data) && (section.Whole.Origin - data.Origin) % 4 == 0 &&
                      section.Whole.Origin >= end,
                  "sections are not 4-byte aligned, in order, inside their file's data");
    MB_FUZZ_CHECK(section.HeaderSize <= section.Size, "a section is smaller than its header");
    end = section.Whole.Origin + section.Size;
    const formats::Bytes body = section.Body();
    switch (section.Type) {
    case pi::EFI_SECTION_PEI_DEPEX:
      CheckDepex(input, body);
      break;
    case pi::EFI_SECTION_USER_INTERFACE: {
      const formats::Result<formats::Ucs2Text> text = formats::ReadUcs2Text(body);
      if (text.Ok()) {
        // The length leaves out the terminator: two characters need 6 bytes, with the NUL at bytes
        // 4 and 5. The size test guards both reads.
        MB_FUZZ_CHECK(2 * text.Value().Length() + 2 <= body.Size &&
                          body.Data[2 * text.Value().Length()] == 0 &&
                          body.Data[2 * text.Value().Length() + 1] == 0,
                      "a text does not end at its NUL inside its section");
      }
      break;
    }
    case pi::EFI_SECTION_TE:
      CheckImage(input, formats::ReadTe(body));
      break;
    case pi::EFI_SECTION_PE32:
      CheckImage(input, formats::ReadPe32(body));
      break;
    default:
      break;
    }
  }
  if (formats::Error error = sections.TakeError()) {
    CheckError(input, error);
  }
}

} // namespace formats_fuzz
