// Names and human-readable forms of event-log contents.
#include <gtest/gtest.h>

#include "sim/eventlog/decode.h"
#include "tests/sim/eventlog/synthetic_events.h"

namespace {

using eventlog::Bytes;
using eventlog::Event;
using eventlog_test::Concat;
using eventlog_test::LittleEndian;

TEST(EventTypeNames, AreTheTcgNames) {
  // 0x13 and 0x8000000F have no name here and must come back as eight hex digits, so an unknown
  // type stays readable in a report.
  const std::vector<std::pair<uint32_t, std::string>> cases = {
      {0x00, "EV_PREBOOT_CERT"},
      {0x03, "EV_NO_ACTION"},
      {0x08, "EV_S_CRTM_VERSION"},
      {0x12, "EV_OMIT_BOOT_DEVICE_EVENTS"},
      {0x13, "0x00000013"},
      {0x80000001, "EV_EFI_VARIABLE_DRIVER_CONFIG"},
      {0x80000008, "EV_EFI_PLATFORM_FIRMWARE_BLOB"},
      {0x8000000A, "EV_EFI_PLATFORM_FIRMWARE_BLOB2"},
      {0x800000E0, "EV_EFI_VARIABLE_AUTHORITY"},
      {0x8000000F, "0x8000000f"},
  };
  for (const auto& [type, name] : cases) {
    EXPECT_EQ(eventlog::EventTypeName(type), name);
  }
}

TEST(HexForms, ShortenOnlyLongDigests) {
  EXPECT_EQ(eventlog::HexString(Bytes{0x00, 0xAB, 0x7F}), "00ab7f");
  // Four bytes are still shown whole; the fifth, in the next check, is replaced by the two dots.
  EXPECT_EQ(eventlog::ShortHex(Bytes{0xDE, 0xAD, 0xBE, 0xEF}), "deadbeef");
  EXPECT_EQ(eventlog::ShortHex(Bytes{0xDE, 0xAD, 0xBE, 0xEF, 0x01}), "deadbeef..");
}

// Adds no terminator. The cases append their own NUL where they need one, because its presence
// decides whether data counts as text.
Bytes Ascii(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// The description depends on both the event type and its data, so most cases build an Event
// directly, as PCR, type, digests and data, with the digests left empty.
TEST(EventData, IsDecodedWhereItIsTextOrAKnownStructure) {
  // The separator's four bytes are read as a little-endian number. The IBB0 blob begins with the
  // length of its name, 4, followed by an eight-byte base and length. The version structure is 14
  // + 2 + 18 + 6 + 3 = 43 bytes, and the total is shown because binary fields follow the strings.
  // A hex dump stops after 16 bytes, so 20 bytes end in two dots. A firmware blob of two bytes is
  // too short for its structure and falls back to the dump.
  const std::vector<std::pair<Event, std::string>> cases = {
      {eventlog_test::StartupLocalityEvent(3, 0x01), "StartupLocality, locality 3"},
      {eventlog_test::ScrtmVersionEvent(0x02), "\"150321200200\""},
      {Event{0, 1, {}, Concat(eventlog_test::Utf16("Boot Guard Measured IBB"), {0, 0})},
       "\"Boot Guard Measured IBB\""},
      {Event{0, 4, {}, LittleEndian(1, 4)}, "separator 0x00000001"},
      {eventlog_test::FirmwareBlobEvent(0x02), "base 0xffc00000 length 0x400000"},
      {Event{0,
             0x8000000A,
             {},
             Concat(Concat({4}, Ascii("IBB0")),
                    Concat(LittleEndian(0xFFF00000, 8), LittleEndian(0x1000, 8)))},
       "\"IBB0\" base 0xfff00000 length 0x1000"},
      {Event{4, 5, {}, Concat(Ascii("Calling EFI Application from Boot Option"), {0})},
       "\"Calling EFI Application from Boot Option\""},
      // A version structure: NUL-padded version strings, then binary fields.
      {Event{0,
             8,
             {},
             Concat(Concat(Ascii("SIMBOARD 4.2.1"), {0, 0}),
                    Concat(Concat(Ascii("Simulated firmware"), Bytes(6, 0)), {0x11, 0x18, 0x26}))},
       "\"SIMBOARD 4.2.1\" \"Simulated firmware\" .. (43 bytes)"},
      // Text not ended by a NUL, or too short to be one, is not taken for text.
      {Event{0, 8, {}, Concat(Ascii("ABCD"), {0x01, 0x02})}, "6 bytes: 414243440102"},
      {Event{0, 8, {}, Concat(Ascii("AB"), {0, 0xC3})}, "4 bytes: 414200c3"},
      {Event{0, 1, {}, Bytes{1, 2, 3}}, "3 bytes: 010203"},
      {Event{0, 1, {}, Bytes(20, 0xC3)}, "20 bytes: c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3.."},
      {Event{0, 0x80000008, {}, Bytes{1, 2}}, "2 bytes: 0102"},
      {Event{0, 1, {}, {}}, "(no data)"},
  };
  for (const auto& [event, description] : cases) {
    EXPECT_EQ(eventlog::DescribeEventData(event), description);
  }
}

} // namespace
