#include "tools/fvtool/ffs/ffs_reader.h"

#include <utility>

#include "pi/ffs.h"
#include "tools/fvtool/common/guid_text.h"

namespace fvtool {

const char* FileTypeName(uint8_t type) {
  static const std::pair<uint8_t, const char*> names[] = {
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
  for (const auto& [known, name] : names) {
    if (known == type) {
      return name;
    }
  }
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

bool FileTypeHasSections(uint8_t type) {
  return type >= pi::EFI_FV_FILETYPE_FREEFORM && type <= pi::EFI_FV_FILETYPE_MM_CORE_STANDALONE;
}

namespace {

// The State of PI: the highest bit set counts.
FileState DecodeState(uint8_t stored, bool erase_polarity, const std::string& file) {
  const uint8_t state = erase_polarity ? static_cast<uint8_t>(~stored) : stored;
  if ((state & pi::EFI_FILE_HEADER_INVALID) != 0) {
    throw FormatError(file + " has an invalid header (State " + Hex(stored) + ")");
  }
  if ((state & pi::EFI_FILE_DELETED) != 0) {
    return FileState::Deleted;
  }
  if ((state & pi::EFI_FILE_MARKED_FOR_UPDATE) != 0) {
    return FileState::MarkedForUpdate;
  }
  if ((state & pi::EFI_FILE_DATA_VALID) != 0) {
    return FileState::Valid;
  }
  throw FormatError(file + " is incomplete (State " + Hex(stored) + " for erase polarity " +
                    std::to_string(erase_polarity ? 1 : 0) + ")");
}

} // namespace

FfsFile ReadFfsFile(ByteView bytes, bool erase_polarity) {
  const auto header = ReadAt<pi::EFI_FFS_FILE_HEADER>(bytes, 0, "FFS file header");
  const std::string file = "file " + GuidText(header.Name);
  FfsFile result;
  result.name = header.Name;
  result.type = header.Type;
  result.attributes = header.Attributes;
  const bool large = (header.Attributes & pi::FFS_ATTRIB_LARGE_FILE) != 0;
  result.header_size = large ? sizeof(pi::EFI_FFS_FILE_HEADER2) : sizeof(pi::EFI_FFS_FILE_HEADER);
  RequireRange(bytes.size(), 0, result.header_size, file + " header");
  Bytes checked(bytes.begin(), bytes.begin() + result.header_size);
  checked[offsetof(pi::EFI_FFS_FILE_HEADER, State)] = 0;
  checked[offsetof(pi::EFI_FFS_FILE_HEADER, IntegrityCheck) + 1] = 0;
  if (Sum8(checked) != 0) {
    throw FormatError(file + " has a bad header checksum");
  }
  result.size = ReadSize24(header.Size);
  if (large) {
    const uint64_t size = ReadAt<pi::EFI_FFS_FILE_HEADER2>(bytes, 0, file).ExtendedSize;
    if (size > UINT32_MAX) {
      throw FormatError(file + " is larger than 4 GiB");
    }
    result.size = static_cast<uint32_t>(size);
  }
  result.state = DecodeState(header.State, erase_polarity, file);
  if (FileTypeName(result.type) == nullptr || result.type == pi::EFI_FV_FILETYPE_ALL) {
    throw FormatError(file + " has the unknown file type " + Hex(result.type));
  }
  if (result.size < result.header_size) {
    throw FormatError(file + " has size " + std::to_string(result.size) +
                      ", smaller than its header");
  }
  if (result.size > bytes.size()) {
    throw FormatError(file + " of " + std::to_string(result.size) +
                      " bytes is truncated: " + std::to_string(bytes.size()) + " bytes are left");
  }
  const ByteView data = bytes.subspan(result.header_size, result.size - result.header_size);
  if ((result.attributes & pi::FFS_ATTRIB_CHECKSUM) != 0) {
    if (static_cast<uint8_t>(Sum8(data) + header.IntegrityCheck.File) != 0) {
      throw FormatError(file + " has a bad data checksum");
    }
  } else if (header.IntegrityCheck.File != pi::FFS_FIXED_CHECKSUM) {
    throw FormatError(file + " has no data checksum but IntegrityCheck.File is " +
                      Hex(header.IntegrityCheck.File) + ", not 0xAA");
  }
  result.data_alignment = pi::FfsDataAlignment(result.attributes);
  if (FileTypeHasSections(result.type) && result.state != FileState::Deleted) {
    try {
      result.sections = ReadSections(data);
    } catch (const FormatError& error) {
      throw FormatError(file + ": " + error.what());
    }
  }
  return result;
}

} // namespace fvtool
