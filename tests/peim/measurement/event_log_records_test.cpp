// The two event-log record formats, byte for byte, as LogEventRecords writes them into HOBs.
#include <gtest/gtest.h>

#include "peim/platform/config_tokens.h"
#include "pi/guids.h"
#include "tests/common/core_fixture.h"
#include "tests/common/digest_lists.h"

namespace {

using test::DigestBytes;
using test::MakeDigestList;
using Records = std::vector<std::vector<uint8_t>>;

class EventLogRecords : public CoreTest {
protected:
  const std::vector<uint8_t> event = {'a', 'b', 'c'};
};

TEST_F(EventLogRecords, Sha1AndAgileRecordsByteExact) {
  // Bits 0x01 and 0x02 stand for the SHA-1 and SHA-256 banks, so nothing in the list is filtered
  // out.
  config.Set(kTokenActiveHashMask, 0x03);
  auto list = MakeDigestList({TPM_ALG_SHA1, TPM_ALG_SHA256});
  TCG_PCR_EVENT_HDR header = Header(5, EV_POST_CODE, 3);

  ASSERT_EQ(LogEventRecords(*list, &header, event.data()), EFI_SUCCESS);

  // The SHA-1 format has a fixed part of 4 + 4 + 20 + 4 = 32 bytes and carries no algorithm id or
  // digest count.
  std::vector<uint8_t> sha1;
  Append(sha1, uint32_t{5});
  Append(sha1, EV_POST_CODE);
  Append(sha1, DigestBytes(0, 20));
  Append(sha1, uint32_t{3});
  Append(sha1, event);
  EXPECT_EQ(HobData(EventLogSha1HobGuid), Records{sha1});
  // The SHA-1 digest is also handed back to the caller through the header.
  EXPECT_EQ(std::vector<uint8_t>(header.Digest, header.Digest + 20), DigestBytes(0, 20));

  // The agile format puts a digest count and pairs of algorithm id and digest where the other has
  // its single digest.
  std::vector<uint8_t> agile;
  Append(agile, uint32_t{5});
  Append(agile, EV_POST_CODE);
  Append(agile, uint32_t{2});
  Append(agile, TPM_ALG_SHA1);
  Append(agile, DigestBytes(0, 20));
  Append(agile, TPM_ALG_SHA256);
  Append(agile, DigestBytes(1, 32));
  Append(agile, uint32_t{3});
  Append(agile, event);
  EXPECT_EQ(HobData(EventLogAgileHobGuid), Records{agile});

  // The SHA-1 record comes first in the HOB list.
  const auto sha1Hob = foundation.GuidHobs(pi::guids::EventLogSha1Hob)[0].hob;
  const auto agileHob = foundation.GuidHobs(pi::guids::EventLogAgileHob)[0].hob;
  // HOBs are appended at rising addresses, so comparing addresses gives their order in the list.
  EXPECT_LT(static_cast<const void*>(sha1Hob), static_cast<const void*>(agileHob));
}

TEST_F(EventLogRecords, AgileRecordFilteredByActiveHashMaskInALongerHob) {
  config.Set(kTokenActiveHashMask, 0x02);
  auto list = MakeDigestList({TPM_ALG_SHA1, TPM_ALG_SHA256});
  TCG_PCR_EVENT_HDR header = Header(0, EV_POST_CODE, 3);

  ASSERT_EQ(LogEventRecords(*list, &header, event.data()), EFI_SUCCESS);

  const auto agile = HobData(EventLogAgileHobGuid);
  ASSERT_EQ(agile.size(), 1u);
  // 12 bytes hold PCR index, event type and event size. The list takes 60: a 4-byte count, 2 + 20
  // for SHA-1 and 2 + 32 for SHA-256.
  ASSERT_EQ(agile[0].size(), 12u + 60 + 3); // sized for the whole list
  std::vector<uint8_t> record;
  Append(record, uint32_t{0});
  Append(record, EV_POST_CODE);
  Append(record, uint32_t{1});
  Append(record, TPM_ALG_SHA256);
  Append(record, DigestBytes(1, 32));
  Append(record, uint32_t{3});
  Append(record, event);
  // With SHA-1 filtered out the list shrinks to 4 + 34 = 38, so 53 of the 75 bytes are used. The
  // 22 left over are the size of the dropped SHA-1 entry and must read as zero.
  ASSERT_EQ(record.size(), 12u + 38 + 3);
  EXPECT_EQ(std::vector<uint8_t>(agile[0].begin(), agile[0].begin() + 53), record);
  // The unwritten tail is cleared.
  EXPECT_EQ(std::vector<uint8_t>(agile[0].begin() + 53, agile[0].end()), std::vector<uint8_t>(22));
}

TEST_F(EventLogRecords, EmptyEvent) {
  config.Set(kTokenActiveHashMask, 0x03);
  auto list = MakeDigestList({TPM_ALG_SHA1, TPM_ALG_SHA256});
  TCG_PCR_EVENT_HDR header = Header(2, EV_POST_CODE, 0);

  // A null event pointer is accepted because the header gives the event size as 0.
  ASSERT_EQ(LogEventRecords(*list, &header, nullptr), EFI_SUCCESS);

  ASSERT_EQ(HobCount(EventLogSha1HobGuid), 1u);
  EXPECT_EQ(HobData(EventLogSha1HobGuid)[0].size(), 32u);
  ASSERT_EQ(HobCount(EventLogAgileHobGuid), 1u);
  EXPECT_EQ(HobData(EventLogAgileHobGuid)[0].size(), 12u + 60);
}

TEST_F(EventLogRecords, ListWithoutSha1WritesOnlyTheAgileRecord) {
  // 0x0A is 0x02 for SHA-256 plus 0x08 for SHA-512.
  config.Set(kTokenActiveHashMask, 0x0A);
  auto list = MakeDigestList({TPM_ALG_SHA256, TPM_ALG_SHA512});
  TCG_PCR_EVENT_HDR header = Header(1, EV_POST_CODE, 3);

  ASSERT_EQ(LogEventRecords(*list, &header, event.data()), EFI_SUCCESS);

  EXPECT_EQ(HobCount(EventLogSha1HobGuid), 0u);
  ASSERT_EQ(HobCount(EventLogAgileHobGuid), 1u);
  // The two entries take 2 + 32 and 2 + 64 bytes after the 4-byte count.
  EXPECT_EQ(HobData(EventLogAgileHobGuid)[0].size(), 12u + 4 + 34 + 66 + 3);
  // With no SHA-1 digest to hand back, the header's digest field keeps the bytes it came with.
  EXPECT_EQ(std::vector<uint8_t>(header.Digest, header.Digest + 20),
            std::vector<uint8_t>(20, 0xCD));
}

TEST_F(EventLogRecords, HobThatCannotBeBuiltIsReportedAndTheOtherIsStillWritten) {
  config.Set(kTokenActiveHashMask, 0x03);
  auto list = MakeDigestList({TPM_ALG_SHA1, TPM_ALG_SHA256});
  TCG_PCR_EVENT_HDR header = Header(1, EV_POST_CODE, 3);
  // Call 0 is the SHA-1 record, which is built first. Its failure must not stop the agile record,
  // though the returned status still reports it.
  foundation.SetCreateHobFault([](size_t call, UINT16) { return call == 0; });

  EXPECT_EQ(LogEventRecords(*list, &header, event.data()), EFI_OUT_OF_RESOURCES);

  EXPECT_EQ(HobCount(EventLogSha1HobGuid), 0u);
  EXPECT_EQ(HobCount(EventLogAgileHobGuid), 1u);
}

} // namespace
