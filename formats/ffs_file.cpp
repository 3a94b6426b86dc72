/*
 * Reads one file from the start of a byte range and fills an FfsFile only as far as the checks
 * have got. The order matters: the attributes give the header's length, the header checksum then
 * covers that length, and the size is bounded before the data is sliced and summed. DecodeState
 * turns the stored State into one of three states or a refusal. FileTypeName serves both as a
 * lookup for callers and as the test of whether a type is accepted.
 */
#include "formats/ffs_file.h"

namespace formats {
namespace {

struct TypeName {
  pi::EfiFvFiletype Type;
  const char* Name;
};

// An entry here also makes ReadFfsFile accept the type, since a null name is what it refuses.
constexpr TypeName TypeNames[] = {
    {pi::EFI_FV_FILETYPE_RAW, "RAW"},
    {pi::EFI_FV_FILETYPE_FREEFORM, "FREEFORM"},
    {pi::EFI_FV_FILETYPE_SECURITY_CORE, "SECURITY_CORE"},
    {pi::EFI_FV_FILETYPE_PEI_CORE, "PEI_CORE"},
    {pi::EFI_FV_FILETYPE_DXE_CORE, "DXE_CORE"},
    {pi::EFI_FV_FILETYPE_PEIM, "PEIM"},
    {pi::EFI_FV_FILETYPE_DRIVER, "DRIVER"},
    {pi::EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER, "COMBINED_PEIM_DRIVER"},
    {pi::EFI_FV_FILETYPE_APPLICATION, "APPLICATION"},
    {pi::EFI_FV_FILETYPE_MM, "MM"},
    {pi::EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE, "FIRMWARE_VOLUME_IMAGE"},
    {pi::EFI_FV_FILETYPE_COMBINED_MM_DXE, "COMBINED_MM_DXE"},
    {pi::EFI_FV_FILETYPE_MM_CORE, "MM_CORE"},
    {pi::EFI_FV_FILETYPE_MM_STANDALONE, "MM_STANDALONE"},
    {pi::EFI_FV_FILETYPE_MM_CORE_STANDALONE, "MM_CORE_STANDALONE"},
    {pi::EFI_FV_FILETYPE_FFS_PAD, "FFS_PAD"},
};

constexpr size_t StateOffset = offsetof(pi::EFI_FFS_FILE_HEADER, State);
// IntegrityCheck is two bytes, the header's checksum and then the file's, hence the 1.
constexpr size_t FileChecksumOffset = offsetof(pi::EFI_FFS_FILE_HEADER, IntegrityCheck) + 1;
constexpr size_t SizeOffset = offsetof(pi::EFI_FFS_FILE_HEADER, Size);

// The header's bytes sum to zero counted with State and IntegrityCheck.File as zero.
bool HeaderSumsToZero(Bytes header) {
  // Subtracting the two bytes modulo 256 equals counting them as zero. With State 0xF8 and File
  // 0xAA the plain sum has to be 0xA2, the low byte of 0x1A2.
  return static_cast<uint8_t>(Sum8(header) - header.Data[StateOffset] -
                              header.Data[FileChecksumOffset]) == 0;
}

// The State of PI: the highest bit set counts.
Result<FileState> DecodeState(Bytes file, bool erasePolarity) {
  const uint8_t stored = file.Data[StateOffset];
  // Where erased flash reads as ones, a State bit is set by clearing it, so a stored 0xF8 decodes
  // to 0x07, whose highest bit is DATA_VALID.
  const auto state = static_cast<uint8_t>(erasePolarity ? ~stored : stored);
  if ((state & pi::EFI_FILE_HEADER_INVALID) != 0) {
    return Error{file.At(StateOffset), "FFS file State marks its header invalid"};
  }
  // Earlier bits stay set as a file moves through its life, so the later states are tested first.
  // A decoded 0x17 still has DATA_VALID but is a deleted file.
  if ((state & pi::EFI_FILE_DELETED) != 0) {
    return FileState::Deleted;
  }
  if ((state & pi::EFI_FILE_MARKED_FOR_UPDATE) != 0) {
    return FileState::MarkedForUpdate;
  }
  if ((state & pi::EFI_FILE_DATA_VALID) != 0) {
    return FileState::Valid;
  }
  return Error{file.At(StateOffset),
               "FFS file State is of a file not yet complete (for the volume's erase polarity)"};
}

} // namespace

const char* FileTypeName(pi::EfiFvFiletype type) {
  for (const TypeName& known : TypeNames) {
    if (known.Type == type) {
      return known.Name;
    }
  }
  // The ranges come after the table because FFS_PAD lies within the FFS range and would otherwise
  // lose its own name.
  if (type >= pi::EFI_FV_FILETYPE_OEM_MIN && type <= pi::EFI_FV_FILETYPE_OEM_MAX) {
    return "OEM";
  }
  if (type >= pi::EFI_FV_FILETYPE_DEBUG_MIN && type <= pi::EFI_FV_FILETYPE_DEBUG_MAX) {
    return "DEBUG";
  }
  if (type >= pi::EFI_FV_FILETYPE_FFS_MIN) {
    return "FFS";
  }
  return nullptr;
}

const char* FileStateName(FileState state) {
  switch (state) {
  case FileState::Valid:
    return "valid";
  case FileState::MarkedForUpdate:
    return "marked for update";
  case FileState::Deleted:
    return "deleted";
  }
  return "";
}

Result<FfsFile> ReadFfsFile(Bytes bytes, bool erasePolarity) {
  pi::EFI_FFS_FILE_HEADER header;
  if (!ReadAt(bytes, 0, header)) {
    return Error{bytes.At(0), "FFS file header runs past the end of the data"};
  }
  FfsFile file;
  file.Name = header.Name;
  file.Type = header.Type;
  file.Attributes = header.Attributes;
  // The attributes are used before the checksum has vouched for them, because they decide how many
  // bytes it covers: 24, or 32 in the large form.
  file.HeaderSize = file.Large() ? sizeof(pi::EFI_FFS_FILE_HEADER2) : sizeof(header);
  if (!bytes.Holds(0, file.HeaderSize)) {
    return Error{bytes.At(0), "large FFS file header runs past the end of the data"};
  }
  if (!HeaderSumsToZero(bytes.Slice(0, file.HeaderSize))) {
    return Error{bytes.At(0), "FFS file header checksum does not sum to zero"};
  }
  uint64_t size = Size24(header.Size);
  size_t sizeOffset = SizeOffset;
  if (file.Large()) {
    sizeOffset = offsetof(pi::EFI_FFS_FILE_HEADER2, ExtendedSize);
    // The Holds check on HeaderSize above already covers this field. The 24-bit size is not used
    // for a large file.
    size = Load<uint64_t>(bytes.Data + sizeOffset);
    if (size > UINT32_MAX) {
      return Error{bytes.At(sizeOffset), "large FFS file is larger than 4 GiB"};
    }
  }
  const Result<FileState> state = DecodeState(bytes, erasePolarity);
  if (!state.Ok()) {
    return state.Failure();
  }
  file.State = state.Value();
  if (FileTypeName(file.Type) == nullptr) {
    return Error{bytes.At(offsetof(pi::EFI_FFS_FILE_HEADER, Type)),
                 "FFS file type is not one PI defines"};
  }
  // Keeps the subtraction in Data() from wrapping. A size equal to the header is accepted and
  // gives empty data.
  if (size < file.HeaderSize) {
    return Error{bytes.At(sizeOffset), "FFS file size is smaller than its header"};
  }
  if (size > bytes.Size) {
    return Error{bytes.At(sizeOffset), "FFS file is truncated: its size runs past the data"};
  }
  file.Size = static_cast<uint32_t>(size);
  // Has to be set before Data() is called below, which slices it.
  file.Whole = bytes.Slice(0, file.Size);
  if ((file.Attributes & pi::FFS_ATTRIB_CHECKSUM) != 0) {
    // The checksum covers the data alone, without the header: data 01 02 03 sums to 6 and needs
    // 0xFA in File.
    if (static_cast<uint8_t>(Sum8(file.Data()) + header.IntegrityCheck.File) != 0) {
      return Error{bytes.At(FileChecksumOffset), "FFS file data checksum does not sum to zero"};
    }
  } else if (header.IntegrityCheck.File != pi::FFS_FIXED_CHECKSUM) {
    return Error{bytes.At(FileChecksumOffset),
                 "FFS file without a data checksum has IntegrityCheck.File other than 0xAA"};
  }
  file.DataAlignment = pi::FfsDataAlignment(file.Attributes);
  return file;
}

} // namespace formats
