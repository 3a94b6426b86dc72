// The exported crypto-agile logs of the example scenarios parse with tpm2_eventlog (tpm2-tools)
// and list the same events; a flash image written from the board's own structures boots as the
// built flash does.

#include <gtest/gtest.h>

#include "pi/firmware_descriptor.h"
#include "sim/board/firmware_descriptor.h"
#include "sim/eventlog/log_reader.h"
#include "sim/flash/boot_guard_flash.h"
#include "tests/sim/eventlog/tpm2_eventlog_listing.h"
#include "tests/tools/mbsim/run_helpers.h"

namespace {

using Listed = eventlog_test::ListedEvent;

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
  if (std::string(TPM2_EVENTLOG_BINARY).empty()) {
    GTEST_SKIP() << "tpm2_eventlog is not installed";
  }
  eventlog_test::ScratchDirectory directory;
  mbsim::RunOptions options;
  options.scenario_path = mbsim_test::ExamplePath(GetParam()).string();
  options.json_path = directory.Path("report.json").string();
  options.eventlog_path = directory.Path("boot.log").string();
  const mbsim_test::RunOutput output = mbsim_test::Run(options);
  ASSERT_EQ(output.exit_code, 0) << output.err;
  const nlohmann::json report = nlohmann::json::parse(eventlog_test::ReadText(options.json_path));

  const eventlog_test::ProcessResult listing =
      eventlog_test::RunProcess(std::string(TPM2_EVENTLOG_BINARY) + " " + options.eventlog_path);
  ASSERT_EQ(listing.exit_code, 0) << listing.output;
  std::vector<Listed> listed = eventlog_test::ParseTpm2EventlogListing(listing.output);
  std::vector<Listed> expected = FromReport(report);
  SortDigests(listed);
  SortDigests(expected);
  EXPECT_EQ(listed, expected) << listing.output;

  // mbsim's own reader gives the same events back.
  const eventlog::CryptoAgileLog log = eventlog::ReadCryptoAgileLogFile(options.eventlog_path);
  EXPECT_EQ(log.events.size(), report["events"].size());
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, ExportedLog,
    testing::ValuesIn(mbsim_test::ExampleScenarios({"tpm_failure", "command_faults"})),
    [](const testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(FlashImage, AnImageWithTheBoardsStructuresBootsAndMatches) {
  sim::FlashImage image(1u << 20);
  sim::BootGuardFlash().PlaceInto(image);
  const std::vector<uint8_t> descriptor = sim::BuildDescriptor(sim::SampleLayout3Descriptor());
  image.Place(0xFFFC1000, descriptor);
  image.PatchU32(pi::firmware_descriptor::PointerAddress, 0xFFFC1000);
  eventlog_test::ScratchDirectory directory;
  mbsim::RunOptions options;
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
  EXPECT_TRUE(layout3_version) << report["events"];
}

} // namespace
