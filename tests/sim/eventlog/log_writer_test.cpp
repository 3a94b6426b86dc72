// The exported logs: the Spec ID event's byte layout, the records after it, the SHA-1 log.
#include <gtest/gtest.h>

#include "sim/eventlog/log_writer.h"
#include "sim/eventlog/record_format.h"
#include "tests/sim/eventlog/synthetic_events.h"

namespace {

using eventlog::Bytes;
using eventlog_test::Concat;
using eventlog_test::LittleEndian;

// The 15 characters and the terminating zero fill the 16-byte signature field.
Bytes Signature() {
  const std::string text = "Spec ID Event03";
  Bytes bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

TEST(SpecIdHeader, HasTheProfileLayoutForSha1AndSha256) {
  // The expected bytes are spelled out field by field instead of being built with the library's
  // writers, so a wrong width or order there cannot cancel out.
  Bytes expected = Concat(LittleEndian(0, 4), LittleEndian(3, 4)); // PCR 0, EV_NO_ACTION
  expected = Concat(expected, Bytes(20, 0));                       // SHA-1 digest
  // EventSize counts what follows it: 16 signature + 4 class + 4 version bytes + 4 count + 2 * 4
  // algorithm entries + 1 vendor size = 37.
  expected = Concat(expected, LittleEndian(37, 4));                // EventSize
  expected = Concat(expected, Signature());
  expected = Concat(expected, LittleEndian(0, 4)); // platformClass
  expected = Concat(expected, {0, 2, 2, 1});       // minor, major, errata, uintnSize (32-bit)
  expected = Concat(expected, LittleEndian(2, 4)); // numberOfAlgorithms
  // Each entry is a 16-bit algorithm id and a 16-bit digest size: SHA-1 with 20 bytes, then
  // SHA-256 with 32.
  expected = Concat(expected, {0x04, 0x00, 20, 0, 0x0B, 0x00, 32, 0});
  expected.push_back(0); // vendorInfoSize
  EXPECT_EQ(eventlog::ExportCryptoAgileLog(eventlog_test::kSha1AndSha256, {}), expected);
}

struct MaskCase {
  uint32_t mask;
  Bytes algorithms; // the digestSizes entries, as bytes
};

class SpecIdBanks : public testing::TestWithParam<MaskCase> {};

TEST_P(SpecIdBanks, ListsTheBanksOfTheMaskInBankBitOrder) {
  const Bytes log = eventlog::ExportCryptoAgileLog(GetParam().mask, {});
  // The 32-byte event header is followed by 24 bytes of signature, platform class and version
  // fields, which puts the algorithm count at 56.
  const size_t count_offset = 32 + 24;
  const size_t count = GetParam().algorithms.size() / 4;
  // The last 1 is the vendorInfoSize byte. One bank gives 56 + 4 + 4 + 1 = 65 bytes and an
  // EventSize of 33; five banks give 81 and 49. This is an ASSERT because the slices below would
  // run out of range on a shorter log.
  ASSERT_EQ(log.size(), count_offset + 4 + count * 4 + 1);
  EXPECT_EQ(Bytes(log.begin() + 28, log.begin() + 32), LittleEndian(log.size() - 32, 4));
  EXPECT_EQ(Bytes(log.begin() + count_offset, log.begin() + count_offset + 4),
            LittleEndian(count, 4));
  EXPECT_EQ(Bytes(log.begin() + count_offset + 4, log.end() - 1), GetParam().algorithms);
}

// Bits 0 to 4 stand for SHA-1, SHA-256, SHA-384, SHA-512 and SM3. 0x14 sets bits 2 and 4, so a gap
// in the mask leaves no gap in the list. 0xFFFFFFE2 sets bit 1 and bits 5 to 31, and those without
// a bank are ignored.
INSTANTIATE_TEST_SUITE_P(Masks, SpecIdBanks,
                         testing::Values(MaskCase{0x01, {0x04, 0, 20, 0}},
                                         MaskCase{0x1F,
                                                  {0x04, 0, 20,   0, 0x0B, 0, 32,   0, 0x0C, 0,
                                                   48,   0, 0x0D, 0, 64,   0, 0x12, 0, 32,   0}},
                                         MaskCase{0x14, {0x0C, 0, 48, 0, 0x12, 0, 32, 0}},
                                         MaskCase{0xFFFFFFE2, {0x0B, 0, 32, 0}}));

TEST(CryptoAgileExport, AppendsTheRecordsInOrderAfterTheSpecIdEvent) {
  const std::vector<eventlog::Event> events = eventlog_test::SampleBoot(3, 0x03);
  const Bytes log = eventlog::ExportCryptoAgileLog(0x03, events);
  // This part checks only order and concatenation, since the expected value uses the same exporter
  // and AppendEvent2. The record check further down is the independent one.
  Bytes expected = eventlog::ExportCryptoAgileLog(0x03, {});
  for (const eventlog::Event& event : events) {
    eventlog::AppendEvent2(expected, event);
  }
  EXPECT_EQ(log, expected);
  // The StartupLocality record, right after the 69-byte header, field by field.
  Bytes startup = Concat(LittleEndian(0, 4), LittleEndian(3, 4));
  // Two digests, each an algorithm id followed by its bytes with no length field; the reader takes
  // the length from the Spec ID event.
  startup = Concat(startup, LittleEndian(2, 4));
  startup = Concat(Concat(startup, LittleEndian(pi::TPM_ALG_SHA1, 2)), Bytes(20, 0));
  startup = Concat(Concat(startup, LittleEndian(pi::TPM_ALG_SHA256, 2)), Bytes(32, 0));
  // The data is 15 characters, a terminating zero and the locality byte, 17 in all.
  startup = Concat(startup, LittleEndian(17, 4));
  const std::string text = "StartupLocality";
  startup = Concat(Concat(startup, Bytes(text.begin(), text.end())), {0, 3});
  EXPECT_EQ(Bytes(log.begin() + 69, log.begin() + 69 + static_cast<ptrdiff_t>(startup.size())),
            startup);
}

TEST(CryptoAgileExport, RefusesDigestsTheSpecIdEventDoesNotDeclare) {
  // These digests go beyond the two banks of mask 0x03, and a reader could not size them from the
  // header.
  const std::vector<eventlog::Event> outside_mask = {
      eventlog_test::ScrtmVersionEvent(eventlog_test::kFourBanks)};
  EXPECT_THROW(eventlog::ExportCryptoAgileLog(0x03, outside_mask), std::invalid_argument);
  eventlog::Event short_digest = eventlog_test::ScrtmVersionEvent(0x02);
  // Leaves 31 bytes under an algorithm declared with 32, which would shift every field after the
  // digest.
  short_digest.digests[0].digest.pop_back();
  const std::vector<eventlog::Event> wrong_size = {short_digest};
  EXPECT_THROW(eventlog::ExportCryptoAgileLog(0x03, wrong_size), std::invalid_argument);
}

TEST(Sha1Export, ConcatenatesTheRecords) {
  // The 3-byte data shows that records are not padded: the second record starts at 32 + 3 = 35.
  // This log also has no Spec ID event in front.
  eventlog::Sha1Event first{0, 3, {}, {'S', 0, 3}};
  eventlog::Sha1Event second{4, 4, {}, {0, 0, 0, 0}};
  second.digest.fill(0xAB);
  const std::vector<eventlog::Sha1Event> events = {first, second};
  Bytes expected = Concat(Concat(LittleEndian(0, 4), LittleEndian(3, 4)), Bytes(20, 0));
  expected = Concat(Concat(expected, LittleEndian(3, 4)), {'S', 0, 3});
  // PCR 4, then event type 4, which is EV_SEPARATOR.
  expected = Concat(Concat(expected, LittleEndian(4, 4)), LittleEndian(4, 4));
  expected = Concat(Concat(expected, Bytes(20, 0xAB)), LittleEndian(4, 4));
  expected = Concat(expected, {0, 0, 0, 0});
  EXPECT_EQ(eventlog::ExportSha1Log(events), expected);
}

} // namespace
