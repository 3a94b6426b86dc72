// Parsing the module's event-log HOB records: each record's length comes from the record, and a
// malformed record is an error that names the HOB and the offset, never a read out of bounds.
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim/eventlog/eventlog_error.h"
#include "sim/eventlog/hob_records.h"
#include "tests/sim/eventlog/synthetic_events.h"

namespace {

using eventlog::Bytes;
using eventlog::Event;
using eventlog::EventLogError;
using eventlog_test::Concat;
using eventlog_test::LittleEndian;

// TCG_PCR_EVENT2 bytes, written out field by field.
Bytes Event2Bytes(uint32_t pcr, uint32_t type, const std::vector<eventlog::TaggedDigest>& digests,
                  const Bytes& data) {
  // The PCR index is at offset 0 and the event type at 4, both little-endian.
  Bytes record = Concat(LittleEndian(pcr, 4), LittleEndian(type, 4));
  // The digest count is at offset 8, so the first digest entry starts at 12.
  record = Concat(record, LittleEndian(digests.size(), 4));
  for (const auto& digest : digests) {
    // An entry is a two-byte algorithm id and then the digest, with no length, so a reader must
    // know the digest size from the id.
    record = Concat(Concat(record, LittleEndian(digest.algorithm, 2)), digest.digest);
  }
  return Concat(Concat(record, LittleEndian(data.size(), 4)), data);
}

// The two digests differ in both size and fill, so one read in place of the other shows.
const Bytes kSha1Digest(20, 0x11);
const Bytes kSha256Digest(32, 0x22);
const Bytes kData = {'d', 'a', 't', 'a'};

std::vector<Event> Parse(const std::vector<Bytes>& hobs) {
  // The spans only point into hobs, which the caller keeps alive for the whole call.
  std::vector<std::span<const uint8_t>> spans(hobs.begin(), hobs.end());
  return eventlog::ParseAgileRecords(spans);
}

TEST(AgileHobRecords, ReadsEachRecordInHobOrder) {
  // The second record has no digests and no data, which makes it the shortest possible one, 16
  // bytes.
  const std::vector<Bytes> hobs = {
      Event2Bytes(0, 8, {{pi::TPM_ALG_SHA1, kSha1Digest}, {pi::TPM_ALG_SHA256, kSha256Digest}},
                  kData),
      Event2Bytes(7, 4, {}, {})};
  const std::vector<Event> events = Parse(hobs);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(
      events[0],
      (Event{0, 8, {{pi::TPM_ALG_SHA1, kSha1Digest}, {pi::TPM_ALG_SHA256, kSha256Digest}}, kData}));
  EXPECT_EQ(events[1], (Event{7, 4, {}, {}}));
}

TEST(AgileHobRecords, IgnoresHobBytesPastTheRecord) {
  // Rounded up to a multiple of 8, and a record whose SHA-384 digest ActiveHashMask filtered out:
  // the HOB was sized for the whole list, the record holds one digest.
  const Bytes record = Event2Bytes(0, 1, {{pi::TPM_ALG_SHA256, kSha256Digest}}, kData);
  // 2 + 48 bytes is the room of a SHA-384 id and its digest, and five more follow. A reader that
  // carried on into the 0xEE fill would report an error or a second event.
  const std::vector<Bytes> hobs = {Concat(record, Bytes(2 + 48 + 5, 0xEE))};
  const std::vector<Event> events = Parse(hobs);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (Event{0, 1, {{pi::TPM_ALG_SHA256, kSha256Digest}}, kData}));
}

struct MalformedRecord {
  const char* name;
  // A function, so the bytes are built when the test runs and each case can edit its own copy of a
  // good record.
  std::function<Bytes()> record;
  // Where the unreadable field starts, counted from the beginning of its own record.
  size_t offset;
  // Only a part of the message; the test looks for it as a substring.
  const char* problem;
};

void PrintTo(const MalformedRecord& c, std::ostream* out) {
  *out << c.name;
}

class MalformedAgileRecord : public testing::TestWithParam<MalformedRecord> {};

TEST_P(MalformedAgileRecord, IsAnErrorNamingHobAndOffset) {
  const Bytes good = Event2Bytes(0, 1, {}, {});
  // The good record comes first so that the error must name HOB 1: the index counts from zero and
  // must not always be the first.
  const std::vector<Bytes> hobs = {good, GetParam().record()};
  try {
    Parse(hobs);
    FAIL() << "no error";
  } catch (const EventLogError& error) {
    EXPECT_EQ(error.context(), "EventLogAgileHob 1");
    EXPECT_EQ(error.offset(), GetParam().offset);
    EXPECT_THAT(error.problem(), testing::HasSubstr(GetParam().problem));
  }
}

// The offsets in this record are 0 PCR, 4 type, 8 count, 12 algorithm, 14 digest, 46 event size
// and 50 data, 54 bytes in all. It must stay below the digest and data constants, since globals in
// one file are initialized in order.
const Bytes kFullRecord = Event2Bytes(0, 1, {{pi::TPM_ALG_SHA256, kSha256Digest}}, kData);

// An error points to the start of the field that does not fit, not to where the bytes end.
// CutInDigest keeps 30 bytes, so the digest at 14 finds 16 of its 32. EventDataShort keeps 53, so
// the data at 50 finds 3 of its 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedAgileRecord,
    testing::Values(
        MalformedRecord{"Empty", [] { return Bytes{}; }, 0, "PCRIndex needs 4 bytes, 0 remain"},
        MalformedRecord{"CutInEventType",
                        [] { return Bytes(kFullRecord.begin(), kFullRecord.begin() + 6); }, 4,
                        "EventType"},
        MalformedRecord{"CutInDigest",
                        [] { return Bytes(kFullRecord.begin(), kFullRecord.begin() + 30); }, 14,
                        "digest needs 32 bytes, 16 remain"},
        MalformedRecord{"NoEventSize",
                        [] { return Bytes(kFullRecord.begin(), kFullRecord.begin() + 46); }, 46,
                        "EventSize"},
        MalformedRecord{"EventDataShort",
                        [] { return Bytes(kFullRecord.begin(), kFullRecord.end() - 1); }, 50,
                        "event data needs 4 bytes, 3 remain"},
        MalformedRecord{"CountAboveData",
                        [] {
                          Bytes record = kFullRecord;
                          record[8] = 0xFF; // count 0x000000FF, far more than 42 bytes hold
                          return record;
                        },
                        8, "digest count 255 exceeds"},
        MalformedRecord{"HugeCount",
                        [] {
                          Bytes record = kFullRecord;
                          // Sets all four count bytes. The error stays at offset 8, so the count
                          // is refused before any digest is read.
                          std::fill(record.begin() + 8, record.begin() + 12, 0xFF);
                          return record;
                        },
                        8, "digest count 4294967295 exceeds"},
        MalformedRecord{"UnknownAlgorithm",
                        [] {
                          // Without a digest size the reader cannot tell where the next field
                          // starts, so it must stop at the id, offset 12.
                          return Event2Bytes(0, 1, {{0x0010, Bytes(32, 0)}}, kData);
                        },
                        12, "algorithm 0x0010, whose digest size is not known"},
        MalformedRecord{"HugeEventSize",
                        [] {
                          Bytes record = Event2Bytes(0, 1, {}, {});
                          // The size is the last four bytes of this 16-byte record, so its data
                          // would start at 16. In 32 bits, 16 + 4294967295 wraps to 15, so a check
                          // on the sum could pass; the size has to be compared with the bytes that
                          // remain.
                          std::fill(record.end() - 4, record.end(), 0xFF);
                          return record;
                        },
                        16, "event data needs 4294967295 bytes, 0 remain"}),
    [](const testing::TestParamInfo<MalformedRecord>& info) { return info.param.name; });

TEST(Sha1HobRecords, ReadRecordsAndIgnoreBytesPastThem) {
  // The SHA-1 record has neither a digest count nor an algorithm id: the 20-byte digest follows
  // the type directly, and the whole record is 36 bytes.
  const Bytes record = Concat(Concat(Concat(LittleEndian(2, 4), LittleEndian(0x80000008, 4)),
                                     Concat(kSha1Digest, LittleEndian(kData.size(), 4))),
                              kData);
  const std::vector<Bytes> hobs = {Concat(record, Bytes(4, 0))};
  std::vector<std::span<const uint8_t>> spans(hobs.begin(), hobs.end());
  const std::vector<eventlog::Sha1Event> events = eventlog::ParseSha1Records(spans);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].pcr, 2u);
  EXPECT_EQ(events[0].type, 0x80000008u);
  EXPECT_TRUE(std::equal(kSha1Digest.begin(), kSha1Digest.end(), events[0].digest.begin()));
  EXPECT_EQ(events[0].data, kData);

  // One byte short, so the event size asks for 4 bytes and 3 remain.
  const std::vector<Bytes> truncated = {Bytes(record.begin(), record.end() - 1)};
  std::vector<std::span<const uint8_t>> truncated_spans(truncated.begin(), truncated.end());
  EXPECT_THROW(eventlog::ParseSha1Records(truncated_spans), EventLogError);
}

} // namespace
