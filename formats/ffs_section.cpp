/*
 * Steps through a file's sections and decodes the text some of them carry. SectionWalk keeps the
 * end of the last accepted section in next_, rounds it up to find the next header, and moves it
 * only when a section has passed all its checks. An error stays set, so later calls return false
 * and TakeError still gives the first refusal. The text readers take a section's body and work
 * within its bounds alone.
 */
#include "formats/ffs_section.h"

namespace formats {
namespace {

struct TypeName {
  pi::EfiSectionType Type;
  const char* Name;
};

constexpr TypeName TypeNames[] = {
    {pi::EFI_SECTION_COMPRESSION, "COMPRESSION"},
    {pi::EFI_SECTION_GUID_DEFINED, "GUID_DEFINED"},
    {pi::EFI_SECTION_DISPOSABLE, "DISPOSABLE"},
    {pi::EFI_SECTION_PE32, "PE32"},
    {pi::EFI_SECTION_PIC, "PIC"},
    {pi::EFI_SECTION_TE, "TE"},
    {pi::EFI_SECTION_DXE_DEPEX, "DXE_DEPEX"},
    {pi::EFI_SECTION_VERSION, "VERSION"},
    {pi::EFI_SECTION_USER_INTERFACE, "USER_INTERFACE"},
    {pi::EFI_SECTION_COMPATIBILITY16, "COMPATIBILITY16"},
    {pi::EFI_SECTION_FIRMWARE_VOLUME_IMAGE, "FIRMWARE_VOLUME_IMAGE"},
    {pi::EFI_SECTION_FREEFORM_SUBTYPE_GUID, "FREEFORM_SUBTYPE_GUID"},
    {pi::EFI_SECTION_RAW, "RAW"},
    {pi::EFI_SECTION_PEI_DEPEX, "PEI_DEPEX"},
    {pi::EFI_SECTION_MM_DEPEX, "MM_DEPEX"},
};

} // namespace

const char* SectionTypeName(pi::EfiSectionType type) {
  for (const TypeName& known : TypeNames) {
    if (known.Type == type) {
      return known.Name;
    }
  }
  return nullptr;
}

bool SectionWalk::Next(FfsSection& section) {
  if (error_) {
    return false;
  }
  // The boundary counts from the start of the data, so a section of 13 bytes at 0 is followed by
  // one at 16. If only padding is left, as in data of 14 bytes, the rounded offset passes the end
  // and the walk finishes without an error.
  const uint64_t offset = AlignUp(next_, pi::FfsSectionAlignment);
  if (offset >= data_.Size) {
    return false;
  }
  const auto at = static_cast<size_t>(offset);
  pi::EFI_COMMON_SECTION_HEADER header;
  if (!ReadAt(data_, at, header)) {
    error_ = {data_.At(at), "section header runs past the end of its file"};
    return false;
  }
  section.Type = header.Type;
  section.Size = Size24(header.Size);
  section.HeaderSize = sizeof(header);
  // This value marks the large form, so the header is read again from the same offset as the
  // longer structure, which holds the real size.
  if (section.Size == pi::SectionSizeInExtendedSize) {
    pi::EFI_COMMON_SECTION_HEADER2 large;
    if (!ReadAt(data_, at, large)) {
      error_ = {data_.At(at), "large section header runs past the end of its file"};
      return false;
    }
    section.Size = large.ExtendedSize;
    section.HeaderSize = sizeof(large);
  }
  if (SectionTypeName(section.Type) == nullptr) {
    error_ = {data_.At(at + offsetof(pi::EFI_COMMON_SECTION_HEADER, Type)),
              "section type is not one PI defines"};
    return false;
  }
  // A size of zero would keep the walk in place forever, and any size below the header would wrap
  // the subtraction in Body().
  if (section.Size < section.HeaderSize) {
    error_ = {data_.At(at), "section size is smaller than its header"};
    return false;
  }
  if (section.Size > data_.Size - at) {
    error_ = {data_.At(at), "section runs past the end of its file"};
    return false;
  }
  section.Whole = data_.Slice(at, section.Size);
  next_ = at + section.Size;
  return true;
}

Result<Ucs2Text> ReadUcs2Text(Bytes body) {
  // Moves by whole characters, so that the zero bytes in the middle of 41 00 00 01 do not pass for
  // a NUL. For 48 00 69 00 00 00 it stops at 4, a text of two characters; bytes after the NUL are
  // ignored.
  for (size_t i = 0; i + 1 < body.Size; i += 2) {
    if (body.Data[i] == 0 && body.Data[i + 1] == 0) {
      return Ucs2Text{body.Slice(0, i)};
    }
  }
  // Also reached for an empty body, and when a lone odd byte ends the text.
  return Error{body.At(0), "section text has no terminating NUL"};
}

Result<VersionSection> ReadVersionSection(Bytes body) {
  pi::EFI_VERSION_SECTION_DATA data;
  if (!ReadAt(body, 0, data)) {
    return Error{body.At(0), "version section is shorter than its build number"};
  }
  // ReadAt has shown that the body holds the build number, so the subtraction cannot wrap. The
  // slice keeps its origin, and a missing NUL is reported at the text's own offset.
  const Result<Ucs2Text> text = ReadUcs2Text(body.Slice(sizeof(data), body.Size - sizeof(data)));
  if (!text.Ok()) {
    return text.Failure();
  }
  return VersionSection{data.BuildNumber, text.Value()};
}

} // namespace formats
