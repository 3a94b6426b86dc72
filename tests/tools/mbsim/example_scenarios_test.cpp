// Every example scenario runs and its replay matches the TPM, but those that show what a failing
// TPM leaves behind: the TPM-failure scenario reports the failure, its HOB and its status code
// instead, and the command-fault scenario the PCR an extend changed whose answer was spoilt. The
// built-in platform ends with "matches".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "tests/tools/mbsim/run_helpers.h"

namespace {

using mbsim_test::ExamplePath;
using mbsim_test::LastLine;
using testing::HasSubstr;

nlohmann::json ReportOf(const std::string& scenario, mbsim_test::RunOutput* output = nullptr) {
  eventlog_test::ScratchDirectory directory;
  mbsim::RunOptions options;
  options.scenario_path = scenario.empty() ? "" : ExamplePath(scenario).string();
  options.json_path = directory.Path("report.json").string();
  mbsim_test::RunOutput result = mbsim_test::Run(options);
  if (output) {
    *output = result;
  }
  return nlohmann::json::parse(eventlog_test::ReadText(options.json_path));
}

// The examples whose replay is not meant to match.
const std::set<std::string> kShowingFailures = {"tpm_failure", "command_faults"};

class ExampleScenario : public testing::TestWithParam<std::string> {};

TEST_P(ExampleScenario, RunsAndReplaysToTheTpmsPcrs) {
  mbsim_test::RunOutput output{};
  const nlohmann::json report = ReportOf(GetParam(), &output);
  EXPECT_EQ(output.exit_code, mbsim::kExitMatches) << output.err;
  EXPECT_EQ(LastLine(output.out), "Replay: matches") << output.out;
  EXPECT_TRUE(report["replay"]["matches"].get<bool>());
  EXPECT_FALSE(report["events"].empty());
  EXPECT_FALSE(report["pcrs"].empty());
  for (const auto& boot : report["boots"]) {
    EXPECT_TRUE(boot["faults"].empty()) << boot["faults"];
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ExampleScenario,
                         testing::ValuesIn(mbsim_test::ExampleScenarios(kShowingFailures)),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

TEST(ExampleScenarios, CoverEveryShowcase) {
  EXPECT_THAT(mbsim_test::ExampleScenarios(),
              testing::IsSupersetOf({"crb_idle_bypass", "tis13", "four_banks", "bank_reallocation",
                                     "s3_resume_fallback", "tpm_failure", "no_boot_guard",
                                     "layout3_descriptor", "no_crypto_service", "fit_entry_list",
                                     "command_faults"}));
}

TEST(ExampleScenarios, TheFailingTpmShowsItsHobAndStatusCodeInsteadOfAMatch) {
  mbsim_test::RunOutput output{};
  const nlohmann::json report = ReportOf("tpm_failure", &output);
  EXPECT_EQ(output.exit_code, mbsim::kExitMatches) << output.err;
  EXPECT_THAT(LastLine(output.out), HasSubstr("the TPM failed"));
  EXPECT_THAT(output.out, HasSubstr("TpmFailureHob"));
  EXPECT_THAT(output.out, HasSubstr("EFI_PERIPHERAL_TPM | EFI_P_EC_INTERFACE_ERROR"));
  EXPECT_FALSE(report["replay"]["matches"].get<bool>());
  EXPECT_TRUE(report["replay"]["tpm_failure"].get<bool>());
  EXPECT_TRUE(report["boots"][0]["tpm_failure"].get<bool>());
  ASSERT_EQ(report["status_codes"].size(), 1u);
  EXPECT_EQ(report["status_codes"][0]["value"], 0x010D0005);
  EXPECT_EQ(report["boots"][0]["dispatches"][0]["status"], "EFI_TIMEOUT");
  EXPECT_TRUE(report["events"].empty());
}

TEST(ExampleScenarios, ASpoiltExtendAnswerLeavesItsPcrBehindTheTpmAndTheReportShowsTheFault) {
  mbsim_test::RunOutput output{};
  const nlohmann::json report = ReportOf("command_faults", &output);
  EXPECT_EQ(output.exit_code, mbsim::kExitMismatch) << output.err;
  EXPECT_EQ(LastLine(output.out), "Replay: 2 mismatches: sha1 PCR 1; sha256 PCR 1");
  EXPECT_THAT(output.out, HasSubstr("fault met: TPM2_PCR_Extend #2 in every boot: too_long"));
  EXPECT_EQ(report["boots"][0]["measurements"][0]["status"], "EFI_BUFFER_TOO_SMALL");
  size_t faulted = 0;
  for (const auto& command : report["tpm"]["commands"]) {
    EXPECT_FALSE(command["command"].get<std::string>().empty());
    EXPECT_FALSE(command["response"].get<std::string>().empty());
    if (command.contains("fault")) {
      ++faulted;
      EXPECT_EQ(command["name"], "TPM2_PCR_Extend");
      // The 0xF80 bytes the interface offered, as hex digit pairs.
      EXPECT_EQ(command["delivered"].get<std::string>().substr(0, 12), "800200000f80");
    }
  }
  EXPECT_EQ(faulted, 1u);
}

TEST(ExampleScenarios, TheReallocationResetsOnceAndTheSecondAttemptKeepsSha256Alone) {
  const nlohmann::json report = ReportOf("bank_reallocation");
  ASSERT_EQ(report["boots"].size(), 2u);
  EXPECT_TRUE(report["boots"][0]["reset"].get<bool>());
  EXPECT_FALSE(report["boots"][1]["reset"].get<bool>());
  EXPECT_EQ(report["boots"][0]["dispatches"][0]["status"], "platform reset");
  EXPECT_EQ(report["tokens"]["464"], 0x2);
  EXPECT_EQ(report["pcrs"].size(), 1u);
  EXPECT_TRUE(report["pcrs"].contains("sha256"));
}

TEST(ExampleScenarios, TheFitListsSecondStartupAcmEntryIsTheOneThatMatches) {
  const nlohmann::json report = ReportOf("fit_entry_list");
  ASSERT_FALSE(report["events"].empty());
  const nlohmann::json& version = report["events"][1];
  ASSERT_EQ(version["type"], "EV_S_CRTM_VERSION");
  // "010923200500" in UTF-16LE: AcmDate 0x20230901 and AcmSvn 5 of the ACM the second entry
  // names; the first entry's erased flash would read FFFFFFFFFFFF.
  EXPECT_EQ(version["data"], "3000310030003900320033003200300030003500300030000000");
}

// The module's TPM2_Startup commands of a boot (locality 0; the startup ACM's are at locality 3)
// and their response codes.
std::vector<uint32_t> ModuleStartups(const nlohmann::json& boot) {
  std::vector<uint32_t> codes;
  for (const auto& command : boot["tpm_commands"]) {
    if (command["name"] == "TPM2_Startup" && command["locality"] == 0) {
      codes.push_back(command["response_code"]);
    }
  }
  return codes;
}

TEST(ExampleScenarios, TheS3FallbackLogsEightSeparatorsAfterAFailedStateStartup) {
  const nlohmann::json report = ReportOf("s3_resume_fallback");
  ASSERT_EQ(report["boots"].size(), 2u);
  const nlohmann::json& resume = report["boots"][1];
  EXPECT_EQ(resume["boot_mode"], "s3_resume");
  const std::vector<uint32_t> startups = ModuleStartups(resume);
  ASSERT_EQ(startups.size(), 2u);
  EXPECT_NE(startups[0], 0u); // TPM_SU_STATE refused
  EXPECT_EQ(startups[1], 0u); // TPM_SU_CLEAR
  ASSERT_EQ(report["events"].size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(report["events"][i]["type"], "EV_SEPARATOR");
    EXPECT_EQ(report["events"][i]["pcr"], i);
  }
}

TEST(ExampleScenarios, AnS3ResumeThatRestoresTheStateContinuesTheNormalBootsLog) {
  eventlog_test::ScratchDirectory directory;
  mbsim::RunOptions options;
  options.json_path = directory.Path("report.json").string();
  const mbsim_test::RunOutput output = mbsim_test::RunText(
      directory, R"({"boots": [{"mode": "normal"}, {"mode": "s3_resume"}]})", options);
  EXPECT_EQ(output.exit_code, mbsim::kExitMatches) << output.err;
  EXPECT_EQ(LastLine(output.out), "Replay: matches");
  const nlohmann::json report = nlohmann::json::parse(eventlog_test::ReadText(options.json_path));
  // The startup ACM resumed the TPM at locality 3; the module's TPM_SU_STATE finds it started.
  EXPECT_EQ(ModuleStartups(report["boots"][1]), std::vector<uint32_t>{0x100});
  EXPECT_EQ(report["events"].size(), 8u); // the normal boot's log
}

TEST(DefaultPlatform, EndsWithMatchesAndShowsTheWholeModule) {
  mbsim_test::RunOutput output{};
  const nlohmann::json report = ReportOf("", &output);
  EXPECT_EQ(output.exit_code, mbsim::kExitMatches) << output.err;
  EXPECT_EQ(LastLine(output.out), "Replay: matches");
  EXPECT_EQ(report["tpm"]["interface"], "fifo");
  EXPECT_EQ(report["boots"][0]["boot_mode"], "normal");
  EXPECT_EQ(report["boots"][0]["measurements"].size(), 2u);
  EXPECT_THAT(report["pcrs"].size(), 2u);
  bool boot_guard_event = false;
  bool blob_event = false;
  for (const auto& event : report["events"]) {
    boot_guard_event |= event["type"] == "EV_S_CRTM_VERSION" && !event["digests"].contains("sha1");
    blob_event |= event["type"] == "EV_EFI_PLATFORM_FIRMWARE_BLOB";
  }
  EXPECT_TRUE(boot_guard_event);
  EXPECT_TRUE(blob_event);
}

TEST(DefaultPlatform, TheExecutableRunsItWithoutArguments) {
  const eventlog_test::ProcessResult result = eventlog_test::RunProcess(MBSIM_BINARY);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(LastLine(result.output), "Replay: matches");
}

} // namespace
