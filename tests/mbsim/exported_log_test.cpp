// The exported crypto-agile logs of the example scenarios parse with tpm2_eventlog (tpm2-tools)
// and list the same events; a flash image written from the board's own structures boots as the
// built flash does.
#include <sstream>

#include <gtest/gtest.h>

#include "board/firmware_descriptor.h"
#include "eventlog/log_reader.h"
#include "flash/boot_guard_flash.h"
#include "mbsim/run_helpers.h"

namespace {

// Holds the parts of an event that both the tool's listing and mbsim's report give. The defaulted
// comparison takes digests in vector order, so both sides need SortDigests first.
struct Listed {
  uint32_t pcr = 0;
  std::string type;
  std::vector<std::pair<std::string, std::string>> digests; // algorithm name, hex
  bool operator==(const Listed&) const = default;
};

// GoogleTest finds this operator when a comparison fails and prints the events readably instead of
// as raw bytes.
std::ostream& operator<<(std::ostream& out, const Listed& event) {
  out << "{PCR " << event.pcr << " " << event.type;
  for (const auto& [algorithm, digest] : event.digests) {
    out << " " << algorithm << ":" << digest;
  }
  return out << "}";
}

// Cuts the text after the first occurrence of key, drops leading spaces and strips one pair of
// quotes: a line ending in Digest: "ab12" gives ab12. The key must occur in the line, which each
// caller checks beforehand, because the result of find is used unchecked.
std::string ValueAfter(const std::string& line, const std::string& key) {
  std::string value = line.substr(line.find(key) + key.size());
  value.erase(0, value.find_first_not_of(' '));
  if (value.size() >= 2 && value.front() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// The events of tpm2_eventlog's YAML after the Spec ID event (EventNum 0).
std::vector<Listed> ParseListing(const std::string& yaml) {
  std::vector<Listed> events;
  std::istringstream lines(yaml);
  std::string line;
  std::string algorithm;
  // Stays false until an event other than number 0 starts, so the lines ahead of it are skipped
  // and events.back() is not called on an empty vector.
  bool in_event = false;
  while (std::getline(lines, line)) {
    if (line.starts_with("- EventNum: ")) {
      in_event = ValueAfter(line, "EventNum:") != "0";
      if (in_event) {
        events.emplace_back();
      }
      // Without this reset, a Digest line that came before any AlgorithmId of the new event would
      // be filed under the previous event's last algorithm.
      algorithm.clear();
    } else if (!in_event) {
      continue;
    } else if (line.starts_with("  PCRIndex: ")) {
      // The prefix includes the exact two-space indent, so a key of the same name nested deeper in
      // the event does not match.
      events.back().pcr = static_cast<uint32_t>(std::stoul(ValueAfter(line, "PCRIndex:")));
    } else if (line.starts_with("  EventType: ")) {
      events.back().type = ValueAfter(line, "EventType:");
    } else if (line.find("- AlgorithmId: ") != std::string::npos) {
      // The algorithm and its digest stand on separate lines, so the name is kept here until the
      // Digest line that follows uses it.
      algorithm = ValueAfter(line, "AlgorithmId:");
    } else if (line.starts_with("    Digest: ") && !algorithm.empty()) {
      events.back().digests.emplace_back(algorithm, ValueAfter(line, "Digest:"));
    }
  }
  return events;
}

// Builds the same list from mbsim's JSON report. The digest keys are taken as they are, so they
// have to be spelled as tpm2_eventlog spells its algorithm names.
std::vector<Listed> FromReport(const nlohmann::json& report) {
  std::vector<Listed> events;
  for (const auto& event : report["events"]) {
    Listed listed{event["pcr"], event["type"], {}};
    for (const auto& [algorithm, digest] : event["digests"].items()) {
      listed.digests.emplace_back(algorithm, digest.get<std::string>());
    }
    events.push_back(std::move(listed));
  }
  return events;
}

// Digests in the record's order are bank order, which is also the JSON object's key order for
// the names used here; sort both to compare sets.
void SortDigests(std::vector<Listed>& events) {
  for (Listed& event : events) {
    std::sort(event.digests.begin(), event.digests.end());
  }
}

class ExportedLog : public testing::TestWithParam<std::string> {};

TEST_P(ExportedLog, ParsesWithTpm2EventlogAndListsTheSameEvents) {
  // Checked before the scenario runs, so a machine without the tool reports a skip and not a
  // failure.
  if (std::string(TPM2_EVENTLOG_BINARY).empty()) {
    GTEST_SKIP() << "tpm2_eventlog is not installed";
  }
  eventlog_test::ScratchDirectory directory;
  mbsim::RunOptions options;
  options.scenario_path = mbsim_test::ExamplePath(GetParam()).string();
  options.json_path = directory.Path("report.json").string();
  options.eventlog_path = directory.Path("boot.log").string();
  const mbsim_test::RunOutput output = mbsim_test::Run(options);
  // The report and log files are read next, so a failed run has to end the test here.
  ASSERT_EQ(output.exit_code, 0) << output.err;
  const nlohmann::json report = nlohmann::json::parse(eventlog_test::ReadText(options.json_path));

  const eventlog_test::ProcessResult listing =
      eventlog_test::RunProcess(std::string(TPM2_EVENTLOG_BINARY) + " " + options.eventlog_path);
  ASSERT_EQ(listing.exit_code, 0) << listing.output;
  std::vector<Listed> listed = ParseListing(listing.output);
  std::vector<Listed> expected = FromReport(report);
  SortDigests(listed);
  SortDigests(expected);
  // Compares PCR, type and digests of the whole list in event order; only the digests inside an
  // event were sorted. The raw listing is printed on a mismatch.
  EXPECT_EQ(listed, expected) << listing.output;

  // mbsim's own reader gives the same events back.
  const eventlog::CryptoAgileLog log = eventlog::ReadCryptoAgileLogFile(options.eventlog_path);
  // Only the count is compared. The report has no entry for the Spec ID event, so the reader must
  // not count it among its events either.
  EXPECT_EQ(log.events.size(), report["events"].size());
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ExportedLog,
                         testing::ValuesIn(mbsim_test::ExampleScenarios("tpm_failure")),
                         [](const testing::TestParamInfo<std::string>& info) {
                           // The scenario name becomes part of the test name, where GoogleTest
                           // accepts only letters, digits and underscores.
                           return info.param;
                         });

TEST(FlashImage, AnImageWithTheBoardsStructuresBootsAndMatches) {
  sim::FlashImage image(1u << 20);
  sim::BootGuardFlash().PlaceInto(image);
  const std::vector<uint8_t> descriptor = sim::BuildDescriptor(sim::SampleLayout3Descriptor());
  image.Place(0xFFFC1000, descriptor);
  // The pointer must hold the address at which the descriptor was placed above; change both
  // together.
  image.PatchU32(kFirmwareDescriptorPointerAddress, 0xFFFC1000);
  eventlog_test::ScratchDirectory directory;
  mbsim::RunOptions options;
  // The image goes through a file, so the run boots these bytes.
  options.flash_path = directory.Write("flash.bin", image.Bytes()).string();
  options.json_path = directory.Path("report.json").string();
  const mbsim_test::RunOutput output = mbsim_test::Run(options);
  ASSERT_EQ(output.exit_code, 0) << output.err;
  EXPECT_EQ(mbsim_test::LastLine(output.out), "Replay: matches");
  const nlohmann::json report = nlohmann::json::parse(eventlog_test::ReadText(options.json_path));
  bool layout3_version = false;
  for (const auto& event : report["events"]) {
    // The image's layout-3 descriptor: its version text "SIMBOARD 3.0.7" opens the event.
    layout3_version |= event["type"] == "EV_S_CRTM_VERSION" &&
                       event["data"].get<std::string>().starts_with("53494d424f41524420332e302e37");
  }
  // One matching version event is enough, and only the start of its data is compared, so bytes
  // after the text do not matter. The data is read only for events of the right type, because &&
  // stops early.
  EXPECT_TRUE(layout3_version) << report["events"];
}

} // namespace
