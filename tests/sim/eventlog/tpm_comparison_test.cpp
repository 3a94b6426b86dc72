// The comparison of a replay with a TPM's values: the banks and PCRs compared, the mismatches, and
// the verdict on a malformed log.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/eventlog/tpm_comparison.h"
#include "tests/sim/eventlog/synthetic_events.h"

namespace {

using eventlog::Bytes;
using eventlog::PcrValues;

// Holds a replay of two banks, with PCRs 0 and 7 in SHA-256 and PCR 0 alone in SHA-1. Each test
// copies replayed_ as the TPM's values and alters the copy, so the edits in a test are exactly the
// differences that the comparison has to judge.
class TpmComparison : public testing::Test {
protected:
  const Bytes kValue1 = Bytes(32, 0x01);
  const Bytes kValue2 = Bytes(32, 0x02);
  const PcrValues replayed_ = {{pi::TPM_ALG_SHA256, {{0, kValue1}, {7, kValue2}}},
                               {pi::TPM_ALG_SHA1, {{0, Bytes(20, 0x03)}}}};
};

TEST_F(TpmComparison, EqualValuesMatch) {
  PcrValues tpm = replayed_;
  tpm[pi::TPM_ALG_SHA256][4] = Bytes(32, 0); // untouched by the log, and zero in the TPM
  const eventlog::ReplayVerdict verdict = eventlog::CompareWithTpm(replayed_, tpm);
  EXPECT_TRUE(verdict.matches);
  EXPECT_TRUE(verdict.mismatches.empty());
}

TEST_F(TpmComparison, ReportsEveryDifferingPcrWithBothValues) {
  PcrValues tpm = replayed_;
  tpm[pi::TPM_ALG_SHA256][7] = kValue1; // differs
  tpm[pi::TPM_ALG_SHA1].erase(0);       // not reported by the TPM
  tpm[pi::TPM_ALG_SHA256][9] = kValue2; // extended outside the log
  const eventlog::ReplayVerdict verdict = eventlog::CompareWithTpm(replayed_, tpm);
  EXPECT_FALSE(verdict.matches);
  // Each entry is the bank, the PCR, the TPM's value and the replay's value. A PCR the TPM did not
  // report has an empty value, while PCR 9, which the replay lacks, is given its starting value of
  // 32 zero bytes. The order is checked too: SHA-1 comes before SHA-256, and PCR 7 before PCR 9.
  const std::vector<eventlog::PcrMismatch> expected = {
      {pi::TPM_ALG_SHA1, 0, {}, Bytes(20, 0x03)},
      {pi::TPM_ALG_SHA256, 7, kValue1, kValue2},
      {pi::TPM_ALG_SHA256, 9, kValue2, Bytes(32, 0)},
  };
  EXPECT_EQ(verdict.mismatches, expected);
}

// PCRs 17 to 22 start all ones on a PC Client TPM: a TPM that reports them so, untouched by the
// log, matches; one that reports them zero (or a replay that assumed zero) does not.
TEST_F(TpmComparison, UntouchedDynamicPcrsCompareWithTheirResetValue) {
  struct Case {
    uint32_t pcr;
    uint8_t tpm_byte;
    bool matches;
  };
  // The PCRs lie on both sides of each boundary, 16 and 17, then 22 and 23. The last two cases
  // give PCRs 17 and 23 the other range's reset value, and must fail.
  const Case cases[] = {{16, 0x00, true}, {17, 0xFF, true},  {22, 0xFF, true},
                        {23, 0x00, true}, {17, 0x00, false}, {23, 0xFF, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("PCR " + std::to_string(c.pcr));
    PcrValues tpm = replayed_;
    tpm[pi::TPM_ALG_SHA256][c.pcr] = Bytes(32, c.tpm_byte);
    EXPECT_EQ(eventlog::CompareWithTpm(replayed_, tpm).matches, c.matches);
  }
}

// The banks compared are those the TPM names, and only those.
struct BankCase {
  const char* name;
  std::vector<uint16_t> tpm_banks; // a bank of the log holds its replay, another zeros
  std::vector<uint32_t> measured;  // PCRs of a bank the log lacks that hold a measurement
  bool matches;
  // Expected entries for banks the TPM has and the log lacks: the bank, its non-zero PCRs, then
  // its zero PCRs.
  std::vector<eventlog::UnloggedBank> unlogged;
  // Banks the log has and the TPM lacks. They are reported but do not by themselves prevent a
  // match, as ALogBankNotAllocated shows.
  std::vector<uint16_t> unallocated;
};

class BankCoverage : public testing::TestWithParam<BankCase> {};

TEST_P(BankCoverage, ComparesEveryBankTheTpmHasAndNamesTheOthers) {
  // The log touches PCR 12 beside the firmware's 0 to 7.
  PcrValues replayed = {{pi::TPM_ALG_SHA1, {{0, Bytes(20, 1)}, {12, Bytes(20, 2)}}},
                        {pi::TPM_ALG_SHA256, {{0, Bytes(32, 3)}}}};
  PcrValues tpm;
  for (uint16_t bank : GetParam().tpm_banks) {
    if (replayed.contains(bank)) {
      tpm[bank] = replayed[bank];
      continue;
    }
    // The replay has no such bank to copy, so the value size comes from the algorithm table.
    const size_t size = pi::FindAlgorithmById(bank)->DigestSize;
    // All 24 PCRs are filled, yet the expected lists name only 0 to 7 and 12, so this also checks
    // that the other PCRs of an unlogged bank are left out.
    for (uint32_t pcr = 0; pcr < 24; ++pcr) {
      const bool measured = std::find(GetParam().measured.begin(), GetParam().measured.end(),
                                      pcr) != GetParam().measured.end();
      tpm[bank][pcr] = Bytes(size, measured ? 0x44 : 0x00);
    }
  }
  const eventlog::ReplayVerdict verdict = eventlog::CompareWithTpm(replayed, tpm);
  EXPECT_EQ(verdict.matches, GetParam().matches);
  // Holds even for the cases that do not match: a bank missing from the log is reported once as
  // unlogged, not as a mismatch for each PCR.
  EXPECT_TRUE(verdict.mismatches.empty());
  EXPECT_EQ(verdict.unlogged_banks, GetParam().unlogged);
  EXPECT_EQ(verdict.unallocated_banks, GetParam().unallocated);
}

// These two lists depend on the replay built in the test above. PCR 12 is in them because its
// SHA-1 bank has a value there, so changing which PCRs that replay touches means changing both
// lists.
const std::vector<uint32_t> kZeroButPcr0 = {1, 2, 3, 4, 5, 6, 7, 12};
const std::vector<uint32_t> kAllCompared = {0, 1, 2, 3, 4, 5, 6, 7, 12};

INSTANTIATE_TEST_SUITE_P(
    Banks, BankCoverage,
    testing::Values(
        BankCase{"EveryBankOfTheLog", {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256}, {}, true, {}, {}},
        BankCase{"ALogBankNotAllocated", {pi::TPM_ALG_SHA1}, {}, true, {}, {pi::TPM_ALG_SHA256}},
        BankCase{"ATpmBankLeftZero",
                 {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256, pi::TPM_ALG_SHA384},
                 {},
                 false,
                 {{pi::TPM_ALG_SHA384, {}, kAllCompared}},
                 {}},
        BankCase{"ATpmBankMeasuredOutsideTheLog",
                 {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256, pi::TPM_ALG_SHA384},
                 {0, 9}, // PCR 9 is not among those compared
                 false,
                 {{pi::TPM_ALG_SHA384, {0}, kZeroButPcr0}},
                 {}},
        BankCase{"NoBankInCommon",
                 {pi::TPM_ALG_SHA512},
                 {},
                 false,
                 {{pi::TPM_ALG_SHA512, {}, kAllCompared}},
                 {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256}}),
    [](const testing::TestParamInfo<BankCase>& info) { return info.param.name; });

// Fixes the wording for an unlogged bank. Runs of neighbouring PCRs are shortened, so 3, 4, 5, 6,
// 7 becomes 3-7, while 0 and 2 stay separate. A bank with both lists empty, like SHA-384 here, is
// described without parentheses.
TEST(TpmVerdict, DescribesABankTheLogLacksByItsPcrs) {
  eventlog::ReplayVerdict verdict;
  verdict.matches = false;
  verdict.unlogged_banks = {{pi::TPM_ALG_SHA256, {0, 2}, {1, 3, 4, 5, 6, 7, 12}},
                            {pi::TPM_ALG_SHA384, {}, {}}};
  verdict.unallocated_banks = {pi::TPM_ALG_SHA1}; // not a mismatch: nothing to describe
  EXPECT_EQ(eventlog::DescribeVerdict(verdict),
            (std::vector<std::string>{
                "sha256 bank not in the log (non-zero PCRs 0, 2; zero PCRs 1, 3-7, 12)",
                "sha384 bank not in the log"}));
}

TEST(ReplayEvents, ExtendsADynamicPcrFromAllOnes) {
  // Mask 0x02 gives the event a SHA-256 digest alone, which is why digests.at(0) below is the
  // right one. PCR 18 is among those that start all ones.
  const std::vector<eventlog::Event> events = {
      eventlog_test::MeasuredEvent(18, pi::EV_POST_CODE, {5}, 0x02)};
  const eventlog::ReplayResult replay =
      eventlog::ReplayEvents(events, eventlog::AlgorithmsOfBankMask(0x02));
  const Bytes& digest = events[0].digests.at(0).digest;
  EXPECT_EQ(replay.pcrs.at(pi::TPM_ALG_SHA256).at(18),
            eventlog::ExtendPcr(pi::TPM_ALG_SHA256, Bytes(32, 0xFF), digest));
}

TEST(ComparedPcrs, ArePcrs0To7AndEveryPcrTheLogTouchesInEveryReplayedBank) {
  // Each event tests one part of the rule: PCR 2 is already within 0 to 7, PCR 12 is added by a
  // digest in one bank only, and PCR 17 has an event that must not add it.
  const std::vector<eventlog::Event> events = {
      eventlog_test::MeasuredEvent(2, pi::EV_POST_CODE, {1}, 0x03),
      eventlog_test::MeasuredEvent(12, pi::EV_POST_CODE, {2}, 0x02),
      eventlog_test::MeasuredEvent(17, pi::EV_NO_ACTION, {3}, 0x03)};
  const eventlog::ReplayResult replay =
      eventlog::ReplayEvents(events, eventlog::AlgorithmsOfBankMask(0x03));
  const PcrValues compared = eventlog::ComparedPcrs(replay);
  // Stops the test if a bank is missing, since the loop below would otherwise pass over it in
  // silence.
  ASSERT_EQ(compared.size(), 2u);
  for (const auto& [algorithm, pcrs] : compared) {
    SCOPED_TRACE(eventlog::AlgorithmName(algorithm));
    std::vector<uint32_t> indices;
    for (const auto& [index, value] : pcrs) {
      indices.push_back(index);
      // A compared PCR without a replayed value must be present as zeros of the bank's digest
      // size. PCR 1, which no event here touches, is 20 zero bytes in SHA-1 and 32 in SHA-256.
      EXPECT_EQ(value, replay.pcrs.at(algorithm).count(index) != 0
                           ? replay.pcrs.at(algorithm).at(index)
                           : Bytes(pi::FindAlgorithmById(algorithm)->DigestSize, 0));
    }
    // PCR 12 in both banks, though only SHA-256 has its digest; EV_NO_ACTION in 17 never extends.
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 12}));
  }
}

TEST(TpmVerdict, AMalformedLogNeverMatchesAndSaysWhy) {
  // The order is the point: the first event extends PCR 0, so the locality event comes too late to
  // choose its starting value. Messages count events from 1, so events[1] is reported as event 2.
  const std::vector<eventlog::Event> events = {
      eventlog_test::MeasuredEvent(0, pi::EV_POST_CODE, {4}, 0x02),
      eventlog_test::StartupLocalityEvent(3, 0x02)};
  const eventlog::ReplayResult replay =
      eventlog::ReplayEvents(events, eventlog::AlgorithmsOfBankMask(0x02));
  // The TPM holds exactly what the replay gives: only the log's order is at fault.
  const eventlog::ReplayVerdict verdict =
      eventlog::CompareWithTpm(replay, eventlog::ComparedPcrs(replay));
  EXPECT_FALSE(verdict.matches);
  // A verdict can fail with no mismatch at all, so code that explains a failure has to look at the
  // malformations as well.
  EXPECT_TRUE(verdict.mismatches.empty());
  EXPECT_EQ(verdict.malformations, replay.malformations);
  EXPECT_EQ(eventlog::DescribeVerdict(verdict),
            std::vector<std::string>{"malformed log: event 2: StartupLocality (locality 3) "
                                     "follows an extend of PCR 0, so it cannot set PCR 0's "
                                     "starting value"});
}

// The counterpart of the malformed case: SampleBoot puts StartupLocality ahead of everything that
// extends PCR 0, so the same comparison of a replay with itself now matches and leaves nothing to
// describe.
TEST(TpmVerdict, AWellFormedLogMatchesATpmThatHoldsItsReplay) {
  const std::vector<eventlog::Event> events = eventlog_test::SampleBoot(3, 0x03);
  const eventlog::ReplayResult replay =
      eventlog::ReplayEvents(events, eventlog::AlgorithmsOfBankMask(0x03));
  const eventlog::ReplayVerdict verdict =
      eventlog::CompareWithTpm(replay, eventlog::ComparedPcrs(replay));
  EXPECT_TRUE(verdict.matches);
  EXPECT_TRUE(eventlog::DescribeVerdict(verdict).empty());
}

TEST(TpmVerdict, DescribesAMismatchWithBothValues) {
  // The braces follow the verdict's field order, with matches first and mismatches second, so
  // reordering those fields would break this initializer. The one-byte values keep the text short:
  // 0xAB prints as ab, and an empty TPM value prints as (not read).
  const eventlog::ReplayVerdict verdict{
      false,
      {{pi::TPM_ALG_SHA1, 4, {0xAB}, {0x00}}, {pi::TPM_ALG_SHA256, 9, {}, {0x01}}},
      {},
      {},
      {}};
  EXPECT_EQ(eventlog::DescribeVerdict(verdict),
            (std::vector<std::string>{"sha1 PCR 4: TPM ab, replay 00",
                                      "sha256 PCR 9: TPM (not read), replay 01"}));
}

} // namespace
