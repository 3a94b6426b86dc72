/*
 * Converts GUIDs to and from registry text and gives a few known ones a name. The parser takes
 * digits in either letter case, while the formatter prints capitals. GuidName falls back to
 * GuidText, so its result may be a name, which ParseGuid refuses.
 */
#include "tools/fvtool/common/guid_text.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "pi/firmware_volume.h"
#include "pi/guids.h"

namespace fvtool {

std::string GuidText(const pi::Guid& guid) {
  // 32 digits, 4 dashes and the terminator.
  char text[37];
  std::snprintf(text, sizeof(text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

namespace {

// Reads `digits` characters from `first` on, most significant first: "1F" gives 1 * 16 + 15 = 31.
// It does not check bounds, so the caller must have checked the length.
uint64_t HexField(std::string_view text, size_t first, size_t digits) {
  uint64_t value = 0;
  for (size_t i = first; i < first + digits; ++i) {
    char c = text[i];
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) {
      throw std::invalid_argument("not a GUID: " + std::string(text));
    }
    value = value * 16 + static_cast<uint64_t>(digit);
  }
  return value;
}

} // namespace

pi::Guid ParseGuid(std::string_view text) {
  // The length test comes first and keeps the index reads here and in HexField within the text. A
  // dash in a digit's place is refused by HexField.
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
      text[23] != '-') {
    throw std::invalid_argument("not a GUID: " + std::string(text));
  }
  pi::Guid guid{};
  guid.Data1 = static_cast<uint32_t>(HexField(text, 0, 8));
  guid.Data2 = static_cast<uint16_t>(HexField(text, 9, 4));
  guid.Data3 = static_cast<uint16_t>(HexField(text, 14, 4));
  guid.Data4[0] = static_cast<uint8_t>(HexField(text, 19, 2));
  guid.Data4[1] = static_cast<uint8_t>(HexField(text, 21, 2));
  for (size_t i = 0; i < 6; ++i) {
    // The last six bytes start at 24, 26 and so on to 34, ending exactly at 36.
    guid.Data4[2 + i] = static_cast<uint8_t>(HexField(text, 24 + 2 * i, 2));
  }
  return guid;
}

std::string GuidName(const pi::Guid& guid) {
  static const std::pair<pi::Guid, const char*> known[] = {
      {pi::EFI_FIRMWARE_FILE_SYSTEM2_GUID, "EFI_FIRMWARE_FILE_SYSTEM2_GUID"},
      {pi::EFI_FIRMWARE_FILE_SYSTEM3_GUID, "EFI_FIRMWARE_FILE_SYSTEM3_GUID"},
      {pi::guids::EFI_PEI_PCD_PPI, "EFI_PEI_PCD_PPI"},
      {pi::guids::TokenPcdPpi, "TokenPcdPpi"},
      {pi::guids::MeasuredBootPeiFile, "MeasuredBootPei"},
  };
  for (const auto& [known_guid, name] : known) {
    if (known_guid == guid) {
      return name;
    }
  }
  return GuidText(guid);
}

} // namespace fvtool
