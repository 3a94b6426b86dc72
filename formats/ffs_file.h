#pragma once

// One FFS file: its header in the small or large form, both integrity checks, its State and type.
// The file's sections are read apart (formats/ffs_section.h).

#include "formats/bytes.h"
#include "formats/error.h"
#include "pi/ffs.h"

namespace formats {

enum class FileState : uint8_t { Valid, MarkedForUpdate, Deleted };

struct FfsFile {
  Bytes Whole; // header and data; Whole.Origin is the file's offset
  pi::Guid Name{};
  pi::EfiFvFiletype Type = 0;
  pi::EfiFfsFileAttributes Attributes = 0;
  uint32_t Size = 0; // the header included
  uint32_t HeaderSize = 0;
  FileState State = FileState::Valid;
  uint32_t DataAlignment = 1; // required of the data's offset in its volume

  constexpr Bytes Data() const { return Whole.Slice(HeaderSize, Size - HeaderSize); }
  constexpr bool Large() const { return (Attributes & pi::FFS_ATTRIB_LARGE_FILE) != 0; }
};

// Reads the file at the start of bytes, which may run on past it (the rest of a volume).
// erasePolarity is the volume's: with it the State bits are stored complemented. Refuses a bad
// header or data checksum, a State of a file not yet complete or with an invalid header, a file
// type PI does not define, and a size below the header or beyond bytes.
Result<FfsFile> ReadFfsFile(Bytes bytes, bool erasePolarity);

// The PI name of a file type ("PEIM"; "OEM", "DEBUG" and "FFS" for the ranges), or null for a type
// PI does not define.
const char* FileTypeName(pi::EfiFvFiletype type);

// Whether files of the type hold sections.
constexpr bool FileTypeHasSections(pi::EfiFvFiletype type) {
  return type >= pi::EFI_FV_FILETYPE_FREEFORM && type <= pi::EFI_FV_FILETYPE_MM_CORE_STANDALONE;
}

const char* FileStateName(FileState state);

} // namespace formats
