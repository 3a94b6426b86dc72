// A PEI Foundation that rounds HOB lengths up to a multiple of 8 leaves the same event log: each
// record's length comes from the record, never from its HOB.
#include <algorithm>

#include "pi/guids.h"
#include "pi/hob.h"
#include "pi/tcg_event.h"
#include "tests/boot/boot_fixture.h"

namespace {

sim::BoardConfig Platform(bool round_hob_lengths) {
  sim::BoardConfig config;
  config.foundation.round_hob_lengths = round_hob_lengths;
  // Event data of 1 to 3 bytes, so that records end off a multiple of 8.
  for (uint8_t size = 1; size <= 3; ++size) {
    config.measurements.push_back(
        {size, pi::EV_POST_CODE, {'d', 'a', 't', 'a'}, std::vector<uint8_t>(size, 'e'), 0, {}});
  }
  return config;
}

// libtpms holds one TPM per process: this board is gone before the next starts.
sim::BootResult BootWithExactHobLengths() {
  sim::Board board(Platform(false));
  return board.Run().boots.at(0);
}

TEST(RoundedHobLengths, LeaveTheSameRecordsAndTheLogStillReplays) {
  const sim::BootResult exact = BootWithExactHobLengths();
  sim::Board rounded_board(Platform(true));
  const sim::BootResult rounded = rounded_board.Run().boots.at(0);

  for (const pi::Guid& name : {pi::guids::EventLogAgileHob, pi::guids::EventLogSha1Hob}) {
    const std::vector<std::vector<uint8_t>> exact_hobs = exact.GuidHobData(name);
    const std::vector<std::vector<uint8_t>> rounded_hobs = rounded.GuidHobData(name);
    ASSERT_EQ(rounded_hobs.size(), exact_hobs.size());
    bool padded = false;
    for (size_t i = 0; i < rounded_hobs.size(); ++i) {
      EXPECT_EQ((sizeof(pi::EFI_HOB_GUID_TYPE) + rounded_hobs[i].size()) % 8, 0u) << "HOB " << i;
      ASSERT_GE(rounded_hobs[i].size(), exact_hobs[i].size());
      EXPECT_TRUE(std::equal(exact_hobs[i].begin(), exact_hobs[i].end(), rounded_hobs[i].begin()));
      padded = padded || rounded_hobs[i].size() > exact_hobs[i].size();
    }
    EXPECT_TRUE(padded) << "no HOB was padded";
  }
  EXPECT_FALSE(sim::EventLog(exact).empty());
  EXPECT_EQ(sim::EventLog(rounded), sim::EventLog(exact));
  EXPECT_EQ(sim::Sha1EventLog(rounded), sim::Sha1EventLog(exact));
  boot::ExpectReplayMatches(rounded_board, rounded);
}

} // namespace
