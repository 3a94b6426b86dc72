// The log writer: the Spec ID event and both record forms byte by byte, records that do not fit
// left unwritten, and the crypto-agile log refusing digests its Spec ID event does not declare.
#include <gtest/gtest.h>

#include <vector>

#include "formats/event_log_writer.h"
#include "tests/formats/reader_test_support.h"

namespace formats_test {
namespace {

using firmware_test::Concat;

// The lowest byte comes first: Le(37, 4) is 25 00 00 00 in hexadecimal. The width must not exceed
// 8, as a shift by 64 or more is undefined.
Bytes Le(uint64_t value, size_t width) {
  Bytes bytes;
  for (size_t i = 0; i < width; ++i) {
    bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  return bytes;
}

// Takes the terminating NUL along, so "Spec ID Event03" gives 16 bytes, the full width of the
// signature field.
Bytes Text(const char* text) {
  return Bytes(text, text + std::char_traits<char>::length(text) + 1);
}

// The digests and the event below hold pointers into these vectors. Objects of one source file are
// initialized in the order of their definitions, so the vectors must stay above what points into
// them.
const Bytes Sha1Digest(20, 0x11);
const Bytes Sha256Digest(32, 0x22);
const Bytes EventData{'e', 'v', 0};
const formats::TaggedDigest Digests[] = {{pi::TPM_ALG_SHA1, Sha1Digest.data(), 20},
                                         {pi::TPM_ALG_SHA256, Sha256Digest.data(), 32}};
const formats::PcrEvent2 Event2{7, pi::EV_SEPARATOR, Digests, 2, EventData.data(), 3};

// The record spelled out by hand: PCR, type and digest count (12 bytes), SHA-1 with its identifier
// (22), SHA-256 with its identifier (34), then the event size and data (7), 75 bytes in all. It
// does not use the writer, so it can serve as the measure for it.
Bytes Event2Bytes() {
  Bytes expected = Concat(Concat(Le(7, 4), Le(pi::EV_SEPARATOR, 4)), Le(2, 4));
  expected = Concat(Concat(Concat(expected, Le(pi::TPM_ALG_SHA1, 2)), Sha1Digest),
                    Le(pi::TPM_ALG_SHA256, 2));
  return Concat(Concat(Concat(expected, Sha256Digest), Le(3, 4)), EventData);
}

TEST(EventLogWriter, WritesTheSpecIdEventForTheBanksOfTheMask) {
  // The buffer is longer than the event and filled with 0xEE, so a write past the end of the event
  // would show.
  Bytes log(100, 0xEE);
  formats::CryptoAgileLogWriter writer(log.data(), log.size());
  // The top bit of the mask belongs to no bank the writer knows; it must add no entry to the
  // algorithm list.
  ASSERT_FALSE(writer.Begin(pi::BankSha1 | pi::BankSha256 | 0x80000000));
  Bytes expected = Concat(Concat(Le(0, 4), Le(pi::EV_NO_ACTION, 4)), Bytes(20, 0));
  // The event size is 37: signature 16, platform class 4, version bytes 4, algorithm count 4, two
  // algorithms of 4 bytes each, and the vendor size byte.
  expected = Concat(Concat(expected, Le(37, 4)), Text("Spec ID Event03"));
  expected = Concat(Concat(expected, Le(0, 4)), {0, 2, 2, 1}); // client; 2.0 errata 2; 32-bit UINTN
  // Each entry is a 16-bit algorithm identifier and a 16-bit digest size, both little-endian:
  // 0x0004 with 20 and 0x000B with 32.
  expected = Concat(Concat(expected, Le(2, 4)), {0x04, 0, 20, 0, 0x0B, 0, 32, 0});
  expected.push_back(0); // no vendor information
  ASSERT_EQ(writer.Size(), expected.size());
  EXPECT_EQ(Bytes(log.begin(), log.begin() + int64_t(expected.size())), expected);
  EXPECT_EQ(log[expected.size()], 0xEE);
}

TEST(EventLogWriter, SizesTheSpecIdEventAsItWritesIt) {
  // The masks run from no bank through one and several to the five low bits together; the last one
  // has just the bits above those five.
  for (pi::BankMask banks : {0u, 0x01u, 0x14u, 0x1Fu, 0xFFFFFFE0u}) {
    SCOPED_TRACE(banks);
    Bytes log(200);
    formats::CryptoAgileLogWriter writer(log.data(), log.size());
    ASSERT_FALSE(writer.Begin(banks));
    EXPECT_EQ(writer.Size(), formats::SpecIdEventSize(banks));
  }
}

TEST(EventLogWriter, WritesBothRecordFormsFieldByField) {
  Bytes log(200);
  // This writer needs no Spec ID event first and takes both record forms in one log, one behind
  // the other.
  formats::EventLogWriter writer(log.data(), log.size());
  ASSERT_FALSE(writer.Write(Event2));
  const Bytes event2 = Event2Bytes();
  EXPECT_EQ(writer.Size(), formats::RecordSize(Event2));
  const formats::PcrEvent sha1{4, pi::EV_SEPARATOR, Sha1Digest.data(), EventData.data(), 3};
  // A null digest pointer stands for 20 zero bytes in the record, and a null event of size 0 adds
  // no data behind its size field.
  const formats::PcrEvent zero{0, pi::EV_NO_ACTION, nullptr, nullptr, 0};
  ASSERT_FALSE(writer.Write(sha1));
  ASSERT_FALSE(writer.Write(zero));
  Bytes expected = Concat(event2, Concat(Le(4, 4), Le(pi::EV_SEPARATOR, 4)));
  expected = Concat(Concat(Concat(expected, Sha1Digest), Le(3, 4)), EventData);
  expected = Concat(Concat(Concat(expected, Le(0, 4)), Le(pi::EV_NO_ACTION, 4)), Bytes(20, 0));
  expected = Concat(expected, Le(0, 4));
  ASSERT_EQ(writer.Size(), expected.size());
  // The fixed part is PCR 4, type 4, digest 20 and event size 4, which makes 32, and the event
  // data adds 3.
  EXPECT_EQ(formats::RecordSize(sha1), 32u + 3);
  EXPECT_EQ(Bytes(log.begin(), log.begin() + int64_t(expected.size())), expected);
}

// A record fits exactly or is not written at all; a smaller one may still follow.
TEST(EventLogWriter, LeavesARecordThatDoesNotFitUnwritten) {
  const size_t size = formats::RecordSize(Event2);
  const formats::PcrEvent2 small{0, pi::EV_NO_ACTION, nullptr, 0, nullptr, 0};
  // The small record takes 16 bytes (four 32-bit fields, no digests), which leaves size - 1 bytes:
  // the second record misses by a single byte. The refusal carries the offset where the record
  // would have started.
  Bytes log(size + 15, 0xEE);
  formats::EventLogWriter writer(log.data(), size + 15);
  ASSERT_FALSE(writer.Write(small));
  ExpectRefusal(writer.Write(Event2), {16, "cannot hold the record"});
  EXPECT_EQ(writer.Size(), 16u);
  // The rest of the buffer is still 0xEE, so the space is checked before the first field is
  // written and no partial record is left behind.
  EXPECT_EQ(Bytes(log.begin() + 16, log.end()), Bytes(size - 1, 0xEE));
  Bytes exact(size);
  formats::EventLogWriter fits(exact.data(), exact.size());
  ASSERT_FALSE(fits.Write(Event2));
  EXPECT_EQ(exact, Event2Bytes());
  // The log is full to its last byte, so even the smallest record is refused, at the end of the
  // log.
  ExpectRefusal(fits.Write(small), {size, "cannot hold the record"});
}

TEST(CryptoAgileLogWriter, TakesRecordsOfTheDeclaredBanks) {
  Bytes log(300);
  formats::CryptoAgileLogWriter writer(log.data(), log.size());
  ASSERT_FALSE(writer.Begin(pi::BankSha1 | pi::BankSha256));
  const size_t start = writer.Size();
  ASSERT_FALSE(writer.Write(Event2));
  // A record without any digest contradicts no declared bank and is accepted.
  const formats::PcrEvent2 none{0, pi::EV_NO_ACTION, nullptr, 0, nullptr, 0};
  ASSERT_FALSE(writer.Write(none));
  EXPECT_EQ(writer.Size(), start + formats::RecordSize(Event2) + formats::RecordSize(none));
  EXPECT_EQ(
      Bytes(log.begin() + int64_t(start), log.begin() + int64_t(start + Event2Bytes().size())),
      Event2Bytes());
}

TEST(CryptoAgileLogWriter, RefusesWhatItsSpecIdEventDoesNotDeclare) {
  const Bytes sha384(48, 0x33);
  const Bytes unknown(20, 0x44);
  // Each case puts one wrong digest behind a right one: a bank the mask left out, an identifier
  // the writer does not know, and a declared bank with 31 bytes instead of 32.
  const struct {
    const char* name;
    formats::TaggedDigest digest;
    const char* what;
  } cases[] = {
      {"BankNotDeclared", {pi::TPM_ALG_SHA384, sha384.data(), 48}, "does not declare"},
      {"UnknownAlgorithm", {0x0027, unknown.data(), 20}, "does not declare"},
      {"WrongSize", {pi::TPM_ALG_SHA256, Sha256Digest.data(), 31}, "another size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes log(300, 0xEE);
    formats::CryptoAgileLogWriter writer(log.data(), log.size());
    ASSERT_FALSE(writer.Begin(pi::BankSha1 | pi::BankSha256));
    const size_t start = writer.Size();
    const formats::TaggedDigest digests[] = {Digests[0], c.digest};
    ExpectRefusal(writer.Write({0, pi::EV_SEPARATOR, digests, 2, nullptr, 0}), {start, c.what});
    EXPECT_EQ(writer.Size(), start);
    // The record's PCR is 0, so its first byte would have replaced the 0xEE with 0. The refusal of
    // the second digest must therefore come before anything is written.
    EXPECT_EQ(log[start], 0xEE);
  }
}

TEST(CryptoAgileLogWriter, StartsWithExactlyOneSpecIdEvent) {
  Bytes log(300);
  formats::CryptoAgileLogWriter writer(log.data(), log.size());
  // Records are refused until Begin has succeeded, even though the buffer has room for this one.
  ExpectRefusal(writer.Write(Event2), {0, "no Spec ID event yet"});
  ASSERT_FALSE(writer.Begin(pi::BankSha1));
  ExpectRefusal(writer.Begin(pi::BankSha1),
                {static_cast<size_t>(formats::SpecIdEventSize(pi::BankSha1)), "already"});
  // 40 bytes would hold the 32-byte record header but not the whole event of 65 bytes. The failed
  // Begin must not count as a start, so the next Write is still refused for the missing event.
  Bytes small(40);
  formats::CryptoAgileLogWriter cramped(small.data(), small.size());
  ExpectRefusal(cramped.Begin(pi::BankSha1), {0, "cannot hold the record"});
  ExpectRefusal(cramped.Write(Event2), {0, "no Spec ID event yet"});
}

} // namespace
} // namespace formats_test
