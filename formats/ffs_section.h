#pragma once

// The sections of an FFS file's data: each at a 4-byte boundary from the data's start, a header
// of 4 bytes (8 in the large form) and its body; and the NUL-terminated UCS-2 text of the
// user-interface and version sections. Encapsulation sections are yielded as they are, their
// contents not opened.

#include "formats/bytes.h"
#include "formats/error.h"
#include "formats/walk.h"
#include "pi/ffs_sections.h"

namespace formats {

struct FfsSection {
  Bytes Whole; // header and body; Whole.Origin is the section's offset
  pi::EfiSectionType Type = 0;
  uint32_t Size = 0; // the header included
  uint32_t HeaderSize = 0;

  constexpr Bytes Body() const { return Whole.Slice(HeaderSize, Size - HeaderSize); }
};

// The walk of a file's data (FfsFile::Data()). Refuses a section type PI does not define, a
// section smaller than its header or running past the data, and bytes after the last section
// too few for a header.
class SectionWalk {
public:
  explicit SectionWalk(Bytes data) : data_(data) {}

  bool Next(FfsSection& section);
  [[nodiscard]] Error TakeError() const { return error_; }

  WalkIterator<SectionWalk, FfsSection> begin() {
    return WalkIterator<SectionWalk, FfsSection>(*this);
  }
  WalkIterator<SectionWalk, FfsSection> end() { return {}; }

private:
  Bytes data_;
  size_t next_ = 0;
  Error error_{};
};

// The PI name of a section type ("PEI_DEPEX"), or null for a type PI does not define.
const char* SectionTypeName(pi::EfiSectionType type);

// UCS-2 text up to its NUL.
struct Ucs2Text {
  Bytes Characters; // two bytes each, the NUL not included

  constexpr size_t Length() const { return Characters.Size / 2; }
  constexpr uint16_t At(size_t index) const {
    return static_cast<uint16_t>(Characters.Data[2 * index] |
                                 (Characters.Data[2 * index + 1] << 8));
  }
};

// The body of a USER_INTERFACE section; refused without its NUL.
Result<Ucs2Text> ReadUcs2Text(Bytes body);

struct VersionSection {
  uint16_t BuildNumber = 0;
  Ucs2Text Version;
};

// The body of a VERSION section: its build number, then the version text.
Result<VersionSection> ReadVersionSection(Bytes body);

} // namespace formats
