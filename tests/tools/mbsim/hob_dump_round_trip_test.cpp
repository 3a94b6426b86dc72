// mbsim --hob-dump writes a simulated run's dumped-boot records as a platform prints its HOB-list
// dump; mbsim hobs reads them back through the same report pipeline: the same event log, byte for
// byte in both exported formats, the same events and PCRs, and the same verdict, for every
// example scenario, the S3 resumes, the platforms without a TPM to measure into, and the logs
// whose banks differ from the TPM's.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pi/guids.h"
#include "pi/tcg_event.h"
#include "tests/tools/mbsim/dump_text.h"
#include "tests/tools/mbsim/run_helpers.h"
#include "tools/mbsim/commands/hobs_command.h"

namespace {

using mbsim_test::RunHobs;

// The simulated run and its dump, log files and JSON report in the scratch directory.
mbsim_test::RunOutput Simulate(const eventlog_test::ScratchDirectory& directory,
                               const mbsim_test::ScenarioCase& c) {
  mbsim::RunOptions options;
  options.hob_dump_path = directory.Path("dump.txt").string();
  options.eventlog_path = directory.Path("run.log").string();
  options.sha1_log_path = directory.Path("run.sha1.log").string();
  options.json_path = directory.Path("run.json").string();
  if (!c.text.empty()) {
    return mbsim_test::RunText(directory, c.text, options);
  }
  if (!c.example.empty()) {
    options.scenario_path = mbsim_test::ExamplePath(c.example).string();
  }
  return mbsim_test::Run(options);
}

mbsim::HobsOptions HobsOf(const eventlog_test::ScratchDirectory& directory,
                          std::vector<std::string> dumps) {
  mbsim::HobsOptions options;
  for (const std::string& dump : dumps) {
    options.dump_paths.push_back(directory.Path(dump).string());
  }
  options.eventlog_path = directory.Path("dump.log").string();
  options.sha1_log_path = directory.Path("dump.sha1.log").string();
  options.json_path = directory.Path("dump.json").string();
  return options;
}

nlohmann::json ReadJson(const eventlog_test::ScratchDirectory& directory, const char* name) {
  return nlohmann::json::parse(eventlog_test::ReadText(directory.Path(name)));
}

class HobDumpRoundTrip : public testing::TestWithParam<mbsim_test::ScenarioCase> {};

// One pipeline judges both: the same verdict line, the same verdict in the JSON reports and the
// same exit status, whatever the verdict is.
TEST_P(HobDumpRoundTrip, GivesTheSimulatedRunsVerdictLogEventsAndPcrs) {
  eventlog_test::ScratchDirectory directory;
  const mbsim_test::RunOutput run = Simulate(directory, GetParam());
  ASSERT_NE(run.exit_code, mbsim::kExitBadInput) << run.err;
  const mbsim_test::RunOutput hobs = RunHobs(HobsOf(directory, {"dump.txt"}));
  EXPECT_EQ(hobs.exit_code, run.exit_code) << hobs.err << hobs.out;
  EXPECT_EQ(mbsim_test::LastLine(hobs.out), mbsim_test::LastLine(run.out));

  EXPECT_EQ(eventlog_test::ReadText(directory.Path("dump.log")),
            eventlog_test::ReadText(directory.Path("run.log")));
  EXPECT_EQ(eventlog_test::ReadText(directory.Path("dump.sha1.log")),
            eventlog_test::ReadText(directory.Path("run.sha1.log")));
  const nlohmann::json simulated = ReadJson(directory, "run.json");
  const nlohmann::json dumped = ReadJson(directory, "dump.json");
  for (const char* key : {"events", "pcrs", "replayed_pcrs", "active_hash_mask"}) {
    EXPECT_EQ(dumped[key], simulated[key]) << key;
  }
  for (const char* key : {"verdict", "matches", "compared", "tpm_failure"}) {
    EXPECT_EQ(dumped["replay"][key], simulated["replay"][key]) << key;
  }
  ASSERT_EQ(dumped["replay"]["mismatches"].size(), simulated["replay"]["mismatches"].size());
  for (size_t i = 0; i < dumped["replay"]["mismatches"].size(); ++i) {
    for (const char* key : {"bank", "pcr", "expected", "actual"}) {
      EXPECT_EQ(dumped["replay"]["mismatches"][i][key], simulated["replay"]["mismatches"][i][key]);
    }
  }
  EXPECT_EQ(dumped["boots"].size(), simulated["boots"].size());
}

std::vector<mbsim_test::ScenarioCase> RoundTripCases() {
  std::vector<mbsim_test::ScenarioCase> cases = mbsim_test::ExampleCases();
  for (const mbsim_test::ScenarioCase& c : mbsim_test::S3Cases()) {
    cases.push_back(c);
  }
  cases.push_back({"HobLengthsRounded", "", R"({"foundation": {"round_hob_lengths": true}})"});
  cases.push_back({"NoTpmDevice", "", R"({"tpm": {"interface": "absent"}})"});
  cases.push_back({"DeviceInstanceNone", "", R"({"tokens": {"tpm_device_instance": "none"}})"});
  cases.push_back({"DeviceInstanceTpm12", "", R"({"tokens": {"tpm_device_instance": "tpm12"}})"});
  for (const mbsim_test::ScenarioCase& c : mbsim_test::BankCoverageCases()) {
    cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, HobDumpRoundTrip, testing::ValuesIn(RoundTripCases()),
                         [](const testing::TestParamInfo<mbsim_test::ScenarioCase>& info) {
                           return info.param.name;
                         });

using mbsim_test::Lines;
using mbsim_test::WriteLines;

const mbsim_test::ScenarioCase kS3 = {"S3", "",
                                      R"({"boots": [{"mode": "normal"}, {"mode": "s3_resume"}]})"};
const mbsim_test::ScenarioCase kTis = {"Tis", "tis13", ""};

// A platform prints each boot on its own console: the S3 resume in a second file, counted from
// 1 there, continues the log of the first file's boot.
TEST(HobDumpFiles, BootsOfSeveralFilesFollowInTheOrderGiven) {
  eventlog_test::ScratchDirectory directory;
  ASSERT_EQ(Simulate(directory, kS3).exit_code, 0);
  const std::vector<std::string> lines = Lines(eventlog_test::ReadText(directory.Path("dump.txt")));
  const auto second = std::find(lines.begin(), lines.end(), "mb: boot 2 bootmode 11");
  ASSERT_NE(second, lines.end());
  WriteLines(directory.Path("first.txt"), {lines.begin(), second});
  std::vector<std::string> resume(second, lines.end());
  resume.front() = "mb: boot 1 bootmode 11";
  WriteLines(directory.Path("resume.txt"), resume);

  const mbsim_test::RunOutput hobs = RunHobs(HobsOf(directory, {"first.txt", "resume.txt"}));
  ASSERT_EQ(hobs.exit_code, 0) << hobs.err;
  EXPECT_EQ(eventlog_test::ReadText(directory.Path("dump.log")),
            eventlog_test::ReadText(directory.Path("run.log")));
  // Given the other way round, the normal boot is the last, and the PCR values went with the
  // resume.
  EXPECT_EQ(RunHobs(HobsOf(directory, {"resume.txt", "first.txt"})).exit_code,
            mbsim::kExitBadInput);
}

TEST(HobDumpFiles, APcrThatDiffersFromTheReplayIsAMismatchNamingIt) {
  eventlog_test::ScratchDirectory directory;
  ASSERT_EQ(Simulate(directory, kTis).exit_code, 0);
  std::vector<std::string> lines = Lines(eventlog_test::ReadText(directory.Path("dump.txt")));
  const auto pcr = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("mb: pcr sha256 1 ");
  });
  ASSERT_NE(pcr, lines.end());
  pcr->back() = pcr->back() == '0' ? '1' : '0';
  WriteLines(directory.Path("tampered.txt"), lines);
  const mbsim_test::RunOutput hobs = RunHobs(HobsOf(directory, {"tampered.txt"}));
  EXPECT_EQ(hobs.exit_code, mbsim::kExitMismatch);
  EXPECT_EQ(mbsim_test::LastLine(hobs.out), "Replay: 1 mismatches: sha256 PCR 1");
}

TEST(HobDumpFiles, WithoutPcrValuesTheLogIsWrittenAndTheInputIsUnusable) {
  eventlog_test::ScratchDirectory directory;
  ASSERT_EQ(Simulate(directory, kTis).exit_code, 0);
  std::vector<std::string> lines = Lines(eventlog_test::ReadText(directory.Path("dump.txt")));
  std::erase_if(lines, [](const std::string& line) { return line.starts_with("mb: pcr "); });
  WriteLines(directory.Path("no_pcrs.txt"), lines);
  const mbsim_test::RunOutput hobs = RunHobs(HobsOf(directory, {"no_pcrs.txt"}));
  EXPECT_EQ(hobs.exit_code, mbsim::kExitBadInput);
  EXPECT_THAT(hobs.err, testing::HasSubstr(directory.Path("no_pcrs.txt").string() +
                                           ":1: the last boot records no PCR values"));
  EXPECT_EQ(eventlog_test::ReadText(directory.Path("dump.log")),
            eventlog_test::ReadText(directory.Path("run.log")));
}

TEST(HobDumpFiles, AnUnusableDumpIsNamedWithItsLine) {
  eventlog_test::ScratchDirectory directory;
  const auto path = directory.Write("bad.txt", {'m', 'b', ':', ' ', 'e', 'n', 'd', ' ', '0', '\n'});
  const mbsim_test::RunOutput hobs = RunHobs(HobsOf(directory, {"bad.txt"}));
  EXPECT_EQ(hobs.exit_code, mbsim::kExitBadInput);
  EXPECT_EQ(hobs.err,
            "mbsim: " + path.string() +
                ":1: an \"mb: end\" line outside a boot (no \"mb: boot\" line before it)\n");
  EXPECT_EQ(RunHobs(HobsOf(directory, {"missing.txt"})).exit_code, mbsim::kExitBadInput);
}

// Records with a digest of a bank that ActiveHashMask leaves out cannot make a crypto-agile log.
TEST(HobDumpFiles, ALogThatCannotBeExportedNamesTheBootAndTheBanks) {
  eventlog_test::ScratchDirectory directory;
  const std::vector<uint8_t> list = mbsim_test::HobListBytes({mbsim_test::GuidHob(
      pi::guids::EventLogAgileHob, mbsim_test::AgileRecord(0, pi::EV_POST_CODE, 1))});
  const std::string text =
      "mb: boot 1 bootmode 0\nmb: token 464 1\n" + mbsim_test::HobLines(list) + "mb: end 0\n";
  const auto path = directory.Write("sha1_only.txt", {text.begin(), text.end()});
  const mbsim_test::RunOutput hobs = RunHobs(HobsOf(directory, {"sha1_only.txt"}));
  EXPECT_EQ(hobs.exit_code, mbsim::kExitBadInput);
  EXPECT_THAT(hobs.err, testing::StartsWith("mbsim: " + path.string() +
                                            ":1: the event log cannot be exported with the "
                                            "banks of ActiveHashMask sha1: "));
}

} // namespace
