// Interoperability: tpm2_eventlog (tpm2-tools) parses the exported crypto-agile logs and finds the
// same events. Its PCR values are not compared: the packaged version extends EV_NO_ACTION.
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "eventlog/algorithms.h"
#include "eventlog/decode.h"
#include "eventlog/log_writer.h"
#include "eventlog/synthetic_events.h"
#include "eventlog/test_files.h"

namespace {

// One event in the form both sides are reduced to. The defaulted comparison covers the digests in
// their order, so banks listed in another order count as a difference.
struct ListedEvent {
  uint32_t pcr = 0;
  std::string type;
  std::vector<std::pair<std::string, std::string>> digests; // algorithm name, hex
  bool operator==(const ListedEvent&) const = default;
};

// Lets gtest print the events in readable form when the comparison fails.
std::ostream& operator<<(std::ostream& out, const ListedEvent& event) {
  out << "{PCR " << event.pcr << " " << event.type;
  for (const auto& [algorithm, digest] : event.digests) {
    out << " " << algorithm << ":" << digest;
  }
  return out << "}";
}

// The text after `key` without leading spaces and enclosing quotes: "- AlgorithmId: sha1" with the
// key "AlgorithmId:" gives "sha1". The key must occur in the line, which the callers check first.
std::string ValueAfter(const std::string& line, const std::string& key) {
  std::string value = line.substr(line.find(key) + key.size());
  value.erase(0, value.find_first_not_of(' '));
  if (value.size() >= 2 && value.front() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// The events of tpm2_eventlog's YAML after the Spec ID event (EventNum 0).
std::vector<ListedEvent> ParseListing(const std::string& yaml) {
  std::vector<ListedEvent> events;
  std::istringstream lines(yaml);
  std::string line;
  std::string algorithm;
  bool in_event = false;
  while (std::getline(lines, line)) {
    if (line.find("- EventNum: ") == 0) {
      // Event 0 leaves in_event false, so its lines are skipped up to the next EventNum. That test
      // comes before the branches using events.back(), which needs an event in the list.
      in_event = ValueAfter(line, "EventNum:") != "0";
      if (in_event) {
        events.emplace_back();
      }
      // Forgets the previous event's algorithm, so that a digest is taken only after an
      // AlgorithmId of its own event.
      algorithm.clear();
    } else if (!in_event) {
      continue;
    } else if (line.find("  PCRIndex: ") == 0) {
      events.back().pcr = static_cast<uint32_t>(std::stoul(ValueAfter(line, "PCRIndex:")));
    } else if (line.find("  EventType: ") == 0) {
      events.back().type = ValueAfter(line, "EventType:");
    } else if (line.find("- AlgorithmId: ") != std::string::npos) {
      // The algorithm and its digest stand on separate lines, so the name is held until the Digest
      // line completes the pair.
      algorithm = ValueAfter(line, "AlgorithmId:");
    } else if (line.find("    Digest: ") == 0 && !algorithm.empty()) {
      events.back().digests.emplace_back(algorithm, ValueAfter(line, "Digest:"));
    }
  }
  return events;
}

// The expected side of the comparison: names and hex digits come from the event-log library and
// have to match the tool's spelling exactly.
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
  // A skip in SetUp also keeps the test body from running, so a machine without the tool reports a
  // skip and not a failure.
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
  // Bit 0 is cleared for this event only, while the log is exported with the whole mask. Where the
  // mask has that bit, the events differ in their number of digests.
  events.push_back(eventlog_test::MeasuredEvent(
      0, eventlog::kEvPostCode, eventlog_test::Utf16("Boot Guard Measured IBB"), mask & ~1u));
  eventlog_test::ScratchDirectory directory;
  const auto path = directory.Write("boot.log", eventlog::ExportCryptoAgileLog(mask, events));

  const eventlog_test::ProcessResult result =
      eventlog_test::RunProcess(std::string(TPM2_EVENTLOG_BINARY) + " " + path.string());
  // Stops here on a failed run, whose output would otherwise be parsed as a listing.
  ASSERT_EQ(result.exit_code, 0) << result.output;
  std::vector<ListedEvent> expected;
  for (const eventlog::Event& event : events) {
    expected.push_back(Listed(event));
  }
  EXPECT_EQ(ParseListing(result.output), expected) << result.output;
}

INSTANTIATE_TEST_SUITE_P(Banks, Tpm2EventlogReads,
                         testing::Values(eventlog_test::kSha1AndSha256, eventlog_test::kFourBanks,
                                         eventlog_test::kFiveBanks),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                           return "Mask" + std::to_string(info.param);
                         });

} // namespace
