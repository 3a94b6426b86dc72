// Interoperability: tpm2_eventlog (tpm2-tools) parses the exported crypto-agile logs and finds the
// same events. Its PCR values are not compared: the packaged version extends EV_NO_ACTION.
#include <filesystem>

#include <gtest/gtest.h>

#include "sim/eventlog/algorithms.h"
#include "sim/eventlog/decode.h"
#include "sim/eventlog/log_writer.h"
#include "tests/sim/eventlog/synthetic_events.h"
#include "tests/sim/eventlog/test_files.h"
#include "tests/sim/eventlog/tpm2_eventlog_listing.h"

namespace {

using eventlog_test::ListedEvent;

// Puts an exported event in the form the listing parser returns, with the type and algorithms as
// names and the digests as hex. The digests keep the event's order, which the comparison depends
// on.
ListedEvent Listed(const eventlog::Event& event) {
  ListedEvent listed{event.pcr, eventlog::EventTypeName(event.type), {}};
  for (const auto& digest : event.digests) {
    listed.digests.emplace_back(eventlog::AlgorithmName(digest.algorithm),
                                eventlog::HexString(digest.digest));
  }
  return listed;
}

class Tpm2EventlogReads : public testing::TestWithParam<uint32_t> {
protected:
  // Skipping here keeps the test body from running, so a machine without the tool reports a skip
  // and not a failure.
  void SetUp() override {
    if (std::string(TPM2_EVENTLOG_BINARY).empty() ||
        !std::filesystem::exists(TPM2_EVENTLOG_BINARY)) {
      GTEST_SKIP() << "tpm2_eventlog is not installed";
    }
  }
};

TEST_P(Tpm2EventlogReads, TheSameEventsAsWereExported) {
  const uint32_t mask = GetParam();
  std::vector<eventlog::Event> events = eventlog_test::SampleBoot(3, mask);
  // Clearing bit 0 leaves out the SHA-1 digest: mask 0x03 becomes 0x02, so this event has only a
  // SHA-256 digest. The listing must then show no SHA-1 entry for it, although the log has that
  // bank.
  events.push_back(eventlog_test::MeasuredEvent(
      0, pi::EV_POST_CODE, eventlog_test::Utf16("Boot Guard Measured IBB"), mask & ~1u));
  eventlog_test::ScratchDirectory directory;
  const auto path = directory.Write("boot.log", eventlog::ExportCryptoAgileLog(mask, events));

  const eventlog_test::ProcessResult result =
      eventlog_test::RunProcess(std::string(TPM2_EVENTLOG_BINARY) + " " + path.string());
  // Checked before parsing, so that a tool that fails is reported with its own output and not as a
  // list of missing events.
  ASSERT_EQ(result.exit_code, 0) << result.output;
  std::vector<ListedEvent> expected;
  for (const eventlog::Event& event : events) {
    expected.push_back(Listed(event));
  }
  EXPECT_EQ(eventlog_test::ParseTpm2EventlogListing(result.output), expected) << result.output;
}

INSTANTIATE_TEST_SUITE_P(Banks, Tpm2EventlogReads,
                         testing::Values(eventlog_test::kSha1AndSha256, eventlog_test::kFourBanks,
                                         eventlog_test::kFiveBanks),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                           // The mask is printed in decimal, giving Mask3, Mask15 and Mask31.
                           return "Mask" + std::to_string(info.param);
                         });

} // namespace
