// `mbsim log`, run as a process: its JSON output and its errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sim/eventlog/decode.h"
#include "sim/eventlog/log_writer.h"
#include "sim/eventlog/replay.h"
#include "tests/sim/eventlog/synthetic_events.h"
#include "tests/sim/eventlog/test_files.h"

namespace {

using eventlog_test::RunProcess;

// Arguments are appended as given, with no quoting, so callers join paths and flags with spaces
// themselves.
std::string MbsimLog(const std::string& arguments) {
  return std::string(MBSIM_BINARY) + " log " + arguments;
}

TEST(LogCommand, PrintsAndWritesTheEventsAndReplayedPcrs) {
  eventlog_test::ScratchDirectory directory;
  // Mask 0x03 gives each event a SHA-1 and then a SHA-256 digest. SampleBoot yields 11 events:
  // StartupLocality, S-CRTM version, firmware blob and the separators of PCRs 0 to 7.
  const std::vector<eventlog::Event> events = eventlog_test::SampleBoot(3, 0x03);
  const auto log = directory.Write("boot.log", eventlog::ExportCryptoAgileLog(0x03, events));
  const auto json_path = directory.Path("boot.json");

  const eventlog_test::ProcessResult result =
      RunProcess(MbsimLog(log.string() + " --json " + json_path.string()));
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_THAT(result.output, testing::HasSubstr("StartupLocality, locality 3"));
  // The version is stored as UTF-16, so finding it as quoted text shows that the event data was
  // decoded and not only dumped as hex.
  EXPECT_THAT(result.output, testing::HasSubstr("\"150321200200\""));

  const nlohmann::json report = nlohmann::json::parse(eventlog_test::ReadText(json_path));
  ASSERT_EQ(report["events"].size(), events.size());
  const nlohmann::json& scrtm = report["events"][1];
  EXPECT_EQ(scrtm["pcr"], 0);
  EXPECT_EQ(scrtm["type"], "EV_S_CRTM_VERSION");
  EXPECT_EQ(scrtm["type_value"], 8);
  EXPECT_EQ(scrtm["digests"]["sha256"], eventlog::HexString(events[1].digests[1].digest));
  EXPECT_EQ(scrtm["data"], eventlog::HexString(events[1].data));

  // The expected PCRs come from replaying the in-memory events in this process, so these checks
  // cover the path through the log file and the report, not the replay arithmetic.
  const eventlog::ReplayResult replay =
      eventlog::ReplayEvents(events, eventlog::AlgorithmsOfBankMask(0x03));
  EXPECT_EQ(report["pcrs"]["sha1"]["0"],
            eventlog::HexString(replay.pcrs.at(pi::TPM_ALG_SHA1).at(0)));
  EXPECT_EQ(report["pcrs"]["sha256"]["7"],
            eventlog::HexString(replay.pcrs.at(pi::TPM_ALG_SHA256).at(7)));
  // The separators extend PCRs 0 to 7, and a PCR that no event touches gets no entry, hence
  // exactly eight.
  EXPECT_EQ(report["pcrs"]["sha256"].size(), 8u);
  EXPECT_FALSE(report.contains("malformed"));
}

TEST(LogCommand, ALateStartupLocalityIsReportedAsMalformed) {
  eventlog_test::ScratchDirectory directory;
  // The S-CRTM version event extends PCR 0 first, which is what makes the StartupLocality event
  // after it too late.
  const std::vector<eventlog::Event> events = {eventlog_test::ScrtmVersionEvent(0x03),
                                               eventlog_test::StartupLocalityEvent(3, 0x03)};
  const auto log = directory.Write("late.log", eventlog::ExportCryptoAgileLog(0x03, events));
  const auto json_path = directory.Path("late.json");

  const eventlog_test::ProcessResult result =
      RunProcess(MbsimLog(log.string() + " --json " + json_path.string()));
  EXPECT_NE(result.exit_code, 0);
  // Events are counted from 1 in messages, so events[1] is "event 2". The same sentence must
  // appear in the output and in the JSON.
  const std::string why = "event 2: StartupLocality (locality 3) follows an extend of PCR 0, so "
                          "it cannot set PCR 0's starting value";
  EXPECT_THAT(result.output, testing::HasSubstr(log.string() + ": malformed: " + why));
  // The report is written even though the exit code is nonzero, and it still lists both events.
  const nlohmann::json report = nlohmann::json::parse(eventlog_test::ReadText(json_path));
  EXPECT_EQ(report["malformed"], nlohmann::json::array({why}));
  EXPECT_EQ(report["events"].size(), 2u);
}

TEST(LogCommand, MissingFileFailsNamingIt) {
  eventlog_test::ScratchDirectory directory;
  const std::string path = directory.Path("absent.log").string();
  const eventlog_test::ProcessResult result = RunProcess(MbsimLog(path));
  EXPECT_NE(result.exit_code, 0);
  EXPECT_THAT(result.output, testing::HasSubstr(path + ": cannot open"));
}

TEST(LogCommand, MalformedFileFailsNamingItAndTheOffset) {
  eventlog_test::ScratchDirectory directory;
  eventlog::Bytes log = eventlog::ExportCryptoAgileLog(0x03, eventlog_test::SampleBoot(0, 0x03));
  // Dropping one byte leaves 3 of the 4 data bytes of the last separator.
  log.resize(log.size() - 1);
  const std::string path = directory.Write("cut.log", log).string();
  const eventlog_test::ProcessResult result = RunProcess(MbsimLog(path));
  EXPECT_NE(result.exit_code, 0);
  EXPECT_THAT(result.output, testing::HasSubstr(path + ": offset 0x"));
  EXPECT_THAT(result.output, testing::HasSubstr("truncated"));
}

TEST(LogCommand, UnwritableJsonFails) {
  eventlog_test::ScratchDirectory directory;
  // A log without events is still valid input, so only the output path can make this run fail.
  const auto log = directory.Write("boot.log", eventlog::ExportCryptoAgileLog(0x01, {}));
  const std::string json_path = directory.Path("missing/dir/out.json").string();
  const eventlog_test::ProcessResult result =
      RunProcess(MbsimLog(log.string() + " --json " + json_path));
  EXPECT_NE(result.exit_code, 0);
  EXPECT_THAT(result.output, testing::HasSubstr(json_path));
}

} // namespace
