// PCR replay against values computed here step by step, and the malformed StartupLocality order.
#include <gtest/gtest.h>

#include "sim/eventlog/replay.h"
#include "tests/sim/eventlog/synthetic_events.h"

namespace {

using eventlog::Bytes;
using eventlog::Event;
using eventlog_test::Concat;
using eventlog_test::Digest;

Bytes DigestOf(const Event& event, uint16_t algorithm) {
  for (const auto& digest : event.digests) {
    if (digest.algorithm == algorithm) {
      return digest.digest;
    }
  }
  // ADD_FAILURE is used because FAIL returns without a value and so does not compile in a function
  // that returns one. The test goes on with an empty digest and is already marked as failed.
  ADD_FAILURE() << "no digest";
  return {};
}

// new = H(old || digest), written out for the test.
Bytes Extended(uint16_t algorithm, const Bytes& old_value, const Bytes& digest) {
  // Digest calls OpenSSL directly, so the expected values do not depend on ExtendPcr.
  return Digest(algorithm, Concat(old_value, digest));
}

class StartupLocalityReplay : public testing::TestWithParam<uint8_t> {};

TEST_P(StartupLocalityReplay, StartsPcr0FromTheLocalityAndExtendsEveryOtherEvent) {
  const uint8_t locality = GetParam();
  const std::vector<Event> events = eventlog_test::SampleBoot(locality, eventlog_test::kFiveBanks);
  const eventlog::ReplayResult replay =
      eventlog::ReplayEvents(events, eventlog::AlgorithmsOfBankMask(eventlog_test::kFiveBanks));
  EXPECT_TRUE(replay.unreplayed_banks.empty());
  EXPECT_TRUE(replay.malformations.empty());
  ASSERT_EQ(replay.pcrs.size(), 5u);
  for (const auto& bank : eventlog::AlgorithmsOfBankMask(eventlog_test::kFiveBanks)) {
    SCOPED_TRACE(eventlog::AlgorithmName(bank.id));
    Bytes pcr0(bank.digest_size, 0);
    // The starting value is all zeros except for the locality in the last byte: for locality 3 in
    // the SHA-1 bank, 19 zero bytes and then 03. Locality 0 gives the usual all-zero start.
    pcr0.back() = locality;
    // Index 0 is the StartupLocality event itself. It is skipped because it only sets the starting
    // value and is not extended.
    for (size_t i : {1, 2, 3}) { // S-CRTM version, firmware blob, separator of PCR 0
      pcr0 = Extended(bank.id, pcr0, DigestOf(events[i], bank.id));
    }
    // The separators of PCRs 1 to 7 hold the same four bytes and so share one digest. One extend
    // of zeros with the PCR 1 separator, events[4], is therefore the expected value for all seven.
    const Bytes others =
        Extended(bank.id, Bytes(bank.digest_size, 0), DigestOf(events[4], bank.id));
    const std::map<uint32_t, Bytes>& pcrs = replay.pcrs.at(bank.id);
    ASSERT_EQ(pcrs.size(), 8u);
    EXPECT_EQ(pcrs.at(0), pcr0);
    for (uint32_t pcr = 1; pcr < 8; ++pcr) {
      EXPECT_EQ(pcrs.at(pcr), others) << "PCR " << pcr;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Localities, StartupLocalityReplay, testing::Values(0, 3));

TEST(Replay, NoActionEventsNeverExtend) {
  // This event carries a real digest of its data, so extending it by mistake would change PCR 5.
  // It is placed both before and after the measured event.
  Event no_action = eventlog_test::MeasuredEvent(5, pi::EV_NO_ACTION, {1, 2, 3}, 0x02);
  Event measured = eventlog_test::MeasuredEvent(5, pi::EV_POST_CODE, {4}, 0x02);
  const eventlog::ReplayResult replay = eventlog::ReplayEvents(
      std::vector{no_action, measured, no_action}, eventlog::AlgorithmsOfBankMask(0x02));
  // Comparing the whole map also shows that PCRs without an extend get no entry.
  EXPECT_EQ(replay.pcrs.at(pi::TPM_ALG_SHA256),
            (std::map<uint32_t, Bytes>{{5, Extended(pi::TPM_ALG_SHA256, Bytes(32, 0),
                                                    DigestOf(measured, pi::TPM_ALG_SHA256))}}));
}

TEST(Replay, StartupLocalityAfterAPcr0ExtendChangesNothingAndMakesTheLogMalformed) {
  const Event measured = eventlog_test::MeasuredEvent(0, pi::EV_POST_CODE, {4}, 0x01);
  // The order is the point: once PCR 0 has been extended, its old starting value is hashed in and
  // cannot be replaced.
  const std::vector<Event> events = {measured, eventlog_test::StartupLocalityEvent(3, 0x01)};
  const eventlog::ReplayResult replay =
      eventlog::ReplayEvents(events, eventlog::AlgorithmsOfBankMask(0x01));
  // The extend still starts from zeros, so the late locality 3 is neither applied afterwards nor
  // applied in retrospect.
  EXPECT_EQ(replay.pcrs.at(pi::TPM_ALG_SHA1).at(0),
            Extended(pi::TPM_ALG_SHA1, Bytes(20, 0), DigestOf(measured, pi::TPM_ALG_SHA1)));
  EXPECT_EQ(replay.malformations,
            std::vector<std::string>{"event 2: StartupLocality (locality 3) follows an extend of "
                                     "PCR 0, so it cannot set PCR 0's starting value"});
}

// Which event before a StartupLocality event counts as an extend of PCR 0.
struct EarlierEventCase {
  const char* name;
  Event earlier;
  // Whether the StartupLocality event that follows comes too late.
  bool malformed;
};

class StartupLocalityOrder : public testing::TestWithParam<EarlierEventCase> {};

TEST_P(StartupLocalityOrder, OnlyAnEarlierExtendOfPcr0MakesTheLogMalformed) {
  const std::vector<eventlog::AlgorithmSize> banks = eventlog::AlgorithmsOfBankMask(0x03);
  // Both digests are present in the StartupLocality event, so the outcome depends on the earlier
  // event alone.
  const std::vector<Event> events = {GetParam().earlier,
                                     eventlog_test::StartupLocalityEvent(3, 0x03)};
  const eventlog::ReplayResult replay = eventlog::ReplayEvents(events, banks);
  EXPECT_EQ(replay.malformations.size(), GetParam().malformed ? 1u : 0u);
  if (GetParam().malformed) {
    // It sets PCR 0 in no bank, not even in one the earlier event has no digest of.
    EXPECT_EQ(replay.pcrs, eventlog::ReplayEvents(std::vector{GetParam().earlier}, banks).pcrs);
  } else {
    // No earlier event in these cases extends PCR 0, so it still holds its bare starting value: 19
    // zero bytes and then 03.
    Bytes locality3(20, 0);
    locality3.back() = 3;
    EXPECT_EQ(replay.pcrs.at(pi::TPM_ALG_SHA1).at(0), locality3);
  }
}

// The second case names PCR 0 but has type EV_NO_ACTION, which never extends. The last one has
// only a SHA-256 digest, yet the order is judged for the whole log, so the SHA-1 bank does not get
// the locality either.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupLocalityOrder,
    testing::Values(
        EarlierEventCase{"ExtendOfAnotherPcr",
                         eventlog_test::MeasuredEvent(5, pi::EV_POST_CODE, {1}, 0x03), false},
        EarlierEventCase{"NoActionInPcr0",
                         eventlog_test::MeasuredEvent(0, pi::EV_NO_ACTION, {1}, 0x03), false},
        EarlierEventCase{"ExtendOfPcr0",
                         eventlog_test::MeasuredEvent(0, pi::EV_POST_CODE, {1}, 0x03), true},
        EarlierEventCase{"ExtendOfPcr0InAnotherBankOnly", eventlog_test::ScrtmVersionEvent(0x02),
                         true}),
    [](const testing::TestParamInfo<EarlierEventCase>& info) { return info.param.name; });

TEST(Replay, AnEventWithoutABanksDigestLeavesThatBankAlone) {
  // Like the Boot Guard S-CRTM version event: no SHA-1 digest while the SHA-1 bank is active.
  const std::vector<Event> events = {eventlog_test::StartupLocalityEvent(3, 0x03),
                                     eventlog_test::ScrtmVersionEvent(0x02)};
  const eventlog::ReplayResult replay =
      eventlog::ReplayEvents(events, eventlog::AlgorithmsOfBankMask(0x03));
  // The StartupLocality event sets the SHA-1 start, and nothing extends that bank afterwards. A
  // missing digest must not be replaced by zeros, because extending with zeros would also change
  // the PCR.
  Bytes locality3(20, 0);
  locality3.back() = 3;
  EXPECT_EQ(replay.pcrs.at(pi::TPM_ALG_SHA1).at(0), locality3);
  Bytes sha256_start(32, 0);
  sha256_start.back() = 3;
  EXPECT_EQ(replay.pcrs.at(pi::TPM_ALG_SHA256).at(0),
            Extended(pi::TPM_ALG_SHA256, sha256_start, DigestOf(events[1], pi::TPM_ALG_SHA256)));
}

TEST(Replay, ExtendPcrIsTheHashOfTheOldValueAndTheDigest) {
  // Both values have the 48-byte SHA-384 size, so 96 bytes are hashed. Their different fill bytes
  // would reveal a swapped order.
  const Bytes old_value(48, 0x07);
  const Bytes digest(48, 0x3C);
  EXPECT_EQ(eventlog::ExtendPcr(pi::TPM_ALG_SHA384, old_value, digest),
            Extended(pi::TPM_ALG_SHA384, old_value, digest));
  // An algorithm without a known hash is an error here, while ReplayEvents reports such a bank and
  // goes on.
  EXPECT_THROW(eventlog::ExtendPcr(0x0027, old_value, digest), std::invalid_argument);
}

TEST(Replay, LeavesOutBanksWithoutAKnownHash) {
  const Event event{3, pi::EV_POST_CODE, {{0x0027, Bytes(48, 1)}}, {}};
  const eventlog::ReplayResult replay = eventlog::ReplayEvents(
      std::vector{event}, std::vector<eventlog::AlgorithmSize>{{0x0027, 48}});
  // The bank gets no entry at all, not an empty one, so a caller that looks it up with at() has to
  // check unreplayed_banks first.
  EXPECT_TRUE(replay.pcrs.empty());
  EXPECT_EQ(replay.unreplayed_banks, std::vector<uint16_t>{0x0027});
}

} // namespace
