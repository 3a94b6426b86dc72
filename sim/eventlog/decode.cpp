/*
 * Turns log events into short readable text. DescribeEventData tries interpretations from the most
 * specific to the most general: startup locality, separator, firmware blob, whole-data text,
 * leading texts, and finally a hex preview. Each helper that does not recognise the data returns
 * an empty result instead of failing, which lets the next one try. Type names come from a fixed
 * table, with the number in hex as the fallback.
 */
#include "sim/eventlog/decode.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>
#include <vector>

#include "sim/eventlog/algorithms.h"
#include "sim/eventlog/byte_reader.h"
#include "sim/eventlog/replay.h"

namespace eventlog {
namespace {

// The array size has to equal the number of rows: a smaller one does not compile, and a larger one
// leaves zeroed rows with null names.
constexpr std::array<std::pair<uint32_t, const char*>, 35> kEventTypeNames = {{
    {0x00000000, "EV_PREBOOT_CERT"},
    {0x00000001, "EV_POST_CODE"},
    {0x00000002, "EV_UNUSED"},
    {0x00000003, "EV_NO_ACTION"},
    {0x00000004, "EV_SEPARATOR"},
    {0x00000005, "EV_ACTION"},
    {0x00000006, "EV_EVENT_TAG"},
    {0x00000007, "EV_S_CRTM_CONTENTS"},
    {0x00000008, "EV_S_CRTM_VERSION"},
    {0x00000009, "EV_CPU_MICROCODE"},
    {0x0000000A, "EV_PLATFORM_CONFIG_FLAGS"},
    {0x0000000B, "EV_TABLE_OF_DEVICES"},
    {0x0000000C, "EV_COMPACT_HASH"},
    {0x0000000D, "EV_IPL"},
    {0x0000000E, "EV_IPL_PARTITION_DATA"},
    {0x0000000F, "EV_NONHOST_CODE"},
    {0x00000010, "EV_NONHOST_CONFIG"},
    {0x00000011, "EV_NONHOST_INFO"},
    {0x00000012, "EV_OMIT_BOOT_DEVICE_EVENTS"},
    {0x80000000, "EV_EFI_EVENT_BASE"},
    {0x80000001, "EV_EFI_VARIABLE_DRIVER_CONFIG"},
    {0x80000002, "EV_EFI_VARIABLE_BOOT"},
    {0x80000003, "EV_EFI_BOOT_SERVICES_APPLICATION"},
    {0x80000004, "EV_EFI_BOOT_SERVICES_DRIVER"},
    {0x80000005, "EV_EFI_RUNTIME_SERVICES_DRIVER"},
    {0x80000006, "EV_EFI_GPT_EVENT"},
    {0x80000007, "EV_EFI_ACTION"},
    {0x80000008, "EV_EFI_PLATFORM_FIRMWARE_BLOB"},
    {0x80000009, "EV_EFI_HANDOFF_TABLES"},
    {0x8000000A, "EV_EFI_PLATFORM_FIRMWARE_BLOB2"},
    {0x8000000B, "EV_EFI_HANDOFF_TABLES2"},
    {0x8000000C, "EV_EFI_VARIABLE_BOOT2"},
    {0x8000000D, "EV_EFI_GPT_EVENT2"},
    {0x80000010, "EV_EFI_HCRTM_EVENT"},
    {0x800000E0, "EV_EFI_VARIABLE_AUTHORITY"},
}};

constexpr size_t kShortHexBytes = 4;
constexpr size_t kDataPreviewBytes = 16;
// Keeps short runs of bytes that merely happen to be printable from being shown as text.
constexpr size_t kLeadingTextMinimum = 4;

// Accepts space to tilde. The wide parameter matters for UTF-16: unit 0x0141 cut down to a byte
// would pass as "A".
bool IsPrintable(uint32_t unit) {
  return unit >= 0x20 && unit < 0x7F;
}

// True for an empty span, so text that runs to the end of the data passes its callers' padding
// checks.
bool AllZero(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// ASCII text, optionally NUL-terminated with only zero bytes after it.
std::optional<std::string> AsciiText(std::span<const uint8_t> data) {
  size_t length = 0;
  while (length < data.size() && data[length] != 0) {
    if (!IsPrintable(data[length])) {
      return std::nullopt;
    }
    ++length;
  }
  // With a NUL after "ab", further zeros are accepted but any other byte rejects the whole. Fewer
  // than two characters do not count as text.
  if (length < 2 || !AllZero(data.subspan(length))) {
    return std::nullopt;
  }
  return std::string(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
}

// UTF-16LE text of printable ASCII characters, NUL-terminated or not, only zeros after it.
std::optional<std::string> Utf16Text(std::span<const uint8_t> data) {
  std::string text;
  size_t offset = 0;
  // Stops before an odd last byte, which the zero check below then judges: 41 00 42 00 00 is "AB",
  // but a last byte of 43 rejects the data.
  for (; offset + 1 < data.size(); offset += 2) {
    const uint32_t unit = data[offset] | (data[offset + 1] << 8);
    if (unit == 0) {
      break;
    }
    if (!IsPrintable(unit)) {
      return std::nullopt;
    }
    text += static_cast<char>(unit);
  }
  if (text.size() < 2 || !AllZero(data.subspan(offset))) {
    return std::nullopt;
  }
  return text;
}

// The NUL-terminated ASCII texts that open otherwise binary data (a firmware version structure's
// version strings before its binary fields), each at least kLeadingTextMinimum characters.
std::vector<std::string> LeadingTexts(std::span<const uint8_t> data) {
  std::vector<std::string> texts;
  size_t at = 0;
  while (at < data.size()) {
    size_t end = at;
    while (end < data.size() && IsPrintable(data[end])) {
      ++end;
    }
    // A text that reaches the end of the data without a NUL is not taken. For "ABCD", two NULs,
    // "EFGH", a NUL and 01, the result is both texts, and the scan stops at 01.
    if (end - at < kLeadingTextMinimum || end == data.size() || data[end] != 0) {
      break;
    }
    texts.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at),
                       data.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
    // Skips the terminator and any padding. The check above ensures at least one NUL here, so each
    // round moves forward.
    while (at < data.size() && data[at] == 0) {
      ++at;
    }
  }
  return texts;
}

// The digits argument is a minimum width: 0x1000 gives "0x00001000" with 8 and "0x1000" with 0. A
// full 64-bit value needs 19 bytes with prefix and NUL, so it fits.
std::string Hex32(uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llx", digits, static_cast<unsigned long long>(value));
  return text;
}

// The low half is read in its own statement because C++ does not fix the order in which the
// operands of | are evaluated.
uint64_t ReadU64(ByteReader& reader, const char* field) {
  const uint64_t low = reader.U32(field);
  return low | (static_cast<uint64_t>(reader.U32(field)) << 32);
}

std::optional<std::string> DescribeFirmwareBlob(const Event& event) {
  // The context is empty because the reader's errors are caught below and their text is never
  // shown.
  ByteReader reader(event.data, "");
  try {
    std::string description;
    if (event.type == pi::EV_EFI_PLATFORM_FIRMWARE_BLOB2) {
      // A one-byte length precedes the name, so a 4-byte name makes 1 + 4 + 16 = 21 bytes in all.
      // A name that is not ASCII text is shown in hex.
      std::span<const uint8_t> name = reader.Take(reader.U8("BlobDescriptionSize"), "name");
      description = "\"" + AsciiText(name).value_or(HexString(name)) + "\" ";
    }
    const uint64_t base = ReadU64(reader, "BlobBase");
    const uint64_t length = ReadU64(reader, "BlobLength");
    // Leftover bytes mean the data does not have this layout, so the base and length read from it
    // are discarded.
    if (!reader.AtEnd()) {
      return std::nullopt;
    }
    return description + "base " + Hex32(base, 8) + " length " + Hex32(length, 0);
  } catch (const EventLogError&) {
    return std::nullopt;
  }
}

std::string DescribeBytes(std::span<const uint8_t> data) {
  if (data.empty()) {
    return "(no data)";
  }
  // Data of 20 bytes shows its full size, the first 16 bytes in hex, and "..".
  const size_t shown = std::min(data.size(), kDataPreviewBytes);
  return std::to_string(data.size()) + " bytes: " + HexString(data.first(shown)) +
         (shown < data.size() ? ".." : "");
}

} // namespace

std::optional<std::string> FindEventTypeName(uint32_t type) {
  for (const auto& [value, name] : kEventTypeNames) {
    if (value == type) {
      return name;
    }
  }
  return std::nullopt;
}

std::string EventTypeName(uint32_t type) {
  return FindEventTypeName(type).value_or(Hex32(type, 8));
}

// The high half of each byte comes first, so 0xA5 becomes "a5".
std::string HexString(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

// Four bytes appear whole, while 01 02 03 04 05 becomes "01020304..".
std::string ShortHex(std::span<const uint8_t> bytes) {
  if (bytes.size() <= kShortHexBytes) {
    return HexString(bytes);
  }
  return HexString(bytes.first(kShortHexBytes)) + "..";
}

// The order of the checks matters: LeadingTexts would also accept a plain NUL-terminated string
// and add a needless byte count, so it comes after the whole-data text checks.
std::string DescribeEventData(const Event& event) {
  if (std::optional<uint8_t> locality = StartupLocalityOf(event)) {
    return "StartupLocality, locality " + std::to_string(*locality);
  }
  if (event.type == pi::EV_SEPARATOR && event.data.size() == 4) {
    // The top byte is cast first because shifting a promoted int by 24 could reach its sign bit.
    // Bytes 01 00 00 00 give 0x00000001.
    const uint32_t value = event.data[0] | (event.data[1] << 8) | (event.data[2] << 16) |
                           (static_cast<uint32_t>(event.data[3]) << 24);
    return "separator " + Hex32(value, 8);
  }
  if (event.type == pi::EV_EFI_PLATFORM_FIRMWARE_BLOB ||
      event.type == pi::EV_EFI_PLATFORM_FIRMWARE_BLOB2) {
    // Blob data that does not parse falls through to the text and hex forms, so the event still
    // gets a description.
    if (std::optional<std::string> blob = DescribeFirmwareBlob(event)) {
      return *blob;
    }
  }
  if (std::optional<std::string> text = Utf16Text(event.data)) {
    return "\"" + *text + "\"";
  }
  if (std::optional<std::string> text = AsciiText(event.data)) {
    return "\"" + *text + "\"";
  }
  if (const std::vector<std::string> texts = LeadingTexts(event.data); !texts.empty()) {
    std::string description;
    for (const std::string& text : texts) {
      description += "\"" + text + "\" ";
    }
    return description + ".. (" + std::to_string(event.data.size()) + " bytes)";
  }
  return DescribeBytes(event.data);
}

// Banks keep the order in which the event declares them, and an algorithm without a known name
// appears by its number.
std::string DescribeSpecIdEvent(const SpecIdEvent& spec_id) {
  std::string text = "Spec ID Event03, version " + std::to_string(spec_id.spec_version_major) +
                     "." + std::to_string(spec_id.spec_version_minor) + " errata " +
                     std::to_string(spec_id.spec_errata) + ", banks";
  for (const AlgorithmSize& algorithm : spec_id.algorithms) {
    text += " " + AlgorithmName(algorithm.id);
  }
  return text;
}

} // namespace eventlog
