// Every example scenario runs and its replay matches the TPM, but those that show what a failing
// TPM leaves behind: the TPM-failure scenario reports the failure, its HOB and its status code
// instead, the command-fault scenario the PCR an extend changed whose answer was spoilt, and the
// tampered IBB the PCR 0 that the startup ACM's measurement of it left. The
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
const std::set<std::string> kShowingFailures = {"tpm_failure",          "hung_tpm",
                                                "command_faults",       "tampered_ibb",
                                                "lost_extend_response", "spoilt_bank_query"};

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
                                     "command_faults", "tampered_ibb", "lost_extend_response",
                                     "partial_algorithms", "signature_3079_bits", "digest_list",
                                     "several_acms", "hung_tpm", "spoilt_bank_query"}));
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

// The TPM executed the extend whose answer was spoilt: the module takes the TPM for failed.
TEST(ExampleScenarios, ASpoiltExtendAnswerMarksTheTpmFailedAndTheReportShowsTheFault) {
  mbsim_test::RunOutput output{};
  const nlohmann::json report = ReportOf("command_faults", &output);
  EXPECT_EQ(output.exit_code, mbsim::kExitMatches) << output.err;
  EXPECT_EQ(LastLine(output.out),
            "Replay: the TPM failed (TpmFailureHob left, status code reported); the records "
            "logged before the failure: 2 mismatches: sha1 PCR 1; sha256 PCR 1");
  EXPECT_THAT(output.out, HasSubstr("fault met: TPM2_PCR_Extend #2 in every boot: too_long"));
  EXPECT_TRUE(report["boots"][0]["tpm_failure"].get<bool>());
  ASSERT_EQ(report["status_codes"].size(), 1u);
  EXPECT_EQ(report["boots"][0]["measurements"][0]["status"], "EFI_DEVICE_ERROR");
  EXPECT_EQ(report["boots"][0]["measurements"][1]["status"], "EFI_DEVICE_ERROR");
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

// With its banks unknown the TPM is neither measured into nor reallocated: the bring-up fails and
// ActiveHashMask keeps the platform's 0.
TEST(ExampleScenarios, ASpoiltBankQueryFailsTheBringUpAndWritesNoToken) {
  mbsim_test::RunOutput output{};
  const nlohmann::json report = ReportOf("spoilt_bank_query", &output);
  EXPECT_EQ(output.exit_code, mbsim::kExitMatches) << output.err;
  EXPECT_THAT(LastLine(output.out), HasSubstr("the TPM failed"));
  EXPECT_THAT(output.out, HasSubstr("fault met: TPM2_GetCapability #1 in every boot: cut_short"));
  const nlohmann::json& boot = report["boots"][0];
  EXPECT_TRUE(boot["tpm_failure"].get<bool>());
  EXPECT_EQ(boot["dispatches"][0]["status"], "EFI_DEVICE_ERROR");
  EXPECT_EQ(boot["dispatches"][0]["ppis_installed"], nlohmann::json({"TpmInitCompletePpi"}));
  ASSERT_EQ(report["status_codes"].size(), 1u);
  EXPECT_EQ(report["status_codes"][0]["value"], 0x010D0005);
  EXPECT_EQ(report["tokens"]["464"], 0);
  for (const auto& command : report["tpm"]["commands"]) {
    EXPECT_NE(command["name"], "TPM2_PCR_Allocate");
    EXPECT_NE(command["name"], "TPM2_PCR_Extend");
  }
  EXPECT_TRUE(report["events"].empty());
}

TEST(ExampleScenarios, ATamperedIbbLeavesSha256Pcr0UnreplayableAndNamesTheEventsFeedingIt) {
  mbsim_test::RunOutput output{};
  const nlohmann::json report = ReportOf("tampered_ibb", &output);
  EXPECT_EQ(output.exit_code, mbsim::kExitMismatch) << output.err;
  EXPECT_EQ(LastLine(output.out), "Replay: 1 mismatches: sha256 PCR 0");
  EXPECT_THAT(output.out,
              HasSubstr("sha256 PCR 0 does not replay; the events feeding it: 1 EV_NO_ACTION, 2 "
                        "EV_S_CRTM_VERSION, 3 EV_POST_CODE, 4 EV_POST_CODE, 7 EV_S_CRTM_VERSION, "
                        "8 EV_EFI_PLATFORM_FIRMWARE_BLOB"));
  ASSERT_EQ(report["replay"]["mismatches"].size(), 1u);
  EXPECT_EQ(report["replay"]["mismatches"][0]["bank"], "sha256");
  EXPECT_EQ(report["replay"]["mismatches"][0]["pcr"], 0);
  EXPECT_EQ(report["replay"]["mismatches"][0]["events"], nlohmann::json({1, 2, 3, 4, 7, 8}));
  // The module logged the manifest's claim, not what the ACM measured.
  EXPECT_EQ(report["events"][2]["digests"]["sha256"],
            "3b8d0e5a4c1f7a2e9d6b0c8f4a3e1d2c7b9a6f5e4d3c2b1a0f9e8d7c6b5a4938");
}

// After the failure the PCRs are read from the TPM all the same: PCR 1, extended by the command
// whose answer was lost, is ahead of the records logged before the failure, and said so.
TEST(ExampleScenarios, AnExtendWhoseAnswerWasLostIsReportedAfterTheTpmFailure) {
  mbsim_test::RunOutput output{};
  const nlohmann::json report = ReportOf("lost_extend_response", &output);
  EXPECT_EQ(output.exit_code, mbsim::kExitMatches) << output.err;
  EXPECT_EQ(LastLine(output.out),
            "Replay: the TPM failed (TpmFailureHob left, status code reported); the records "
            "logged before the failure: 2 mismatches: sha1 PCR 1; sha256 PCR 1");
  EXPECT_THAT(output.out, HasSubstr("sha256 PCR 1 does not replay; the events feeding it: none; "
                                    "an extend of it ran whose response was lost"));
  EXPECT_TRUE(report["replay"]["tpm_failure"].get<bool>());
  EXPECT_TRUE(report["replay"]["compared"].get<bool>());
  EXPECT_FALSE(report["replay"]["matches"].get<bool>());
  ASSERT_EQ(report["replay"]["mismatches"].size(), 2u);
  for (const auto& mismatch : report["replay"]["mismatches"]) {
    EXPECT_EQ(mismatch["pcr"], 1);
    EXPECT_TRUE(mismatch["lost_extend"].get<bool>());
  }
  // PCR 0, which the firmware measured before the failure, replays.
  EXPECT_EQ(report["pcrs"]["sha256"]["0"], report["replayed_pcrs"]["sha256"]["0"]);
}

TEST(ExampleScenarios, ATpmWithoutSha1TrimsTheWantedBanksToTheOneItHas) {
  const nlohmann::json report = ReportOf("partial_algorithms");
  EXPECT_EQ(report["tokens"]["464"], 0x2);
  EXPECT_EQ(report["pcrs"].size(), 1u);
  EXPECT_TRUE(report["pcrs"].contains("sha256"));
  for (const auto& event : report["events"]) {
    if (event["type"] != "EV_NO_ACTION") {
      EXPECT_EQ(event["digests"].size(), 1u) << event;
      EXPECT_TRUE(event["digests"].contains("sha256")) << event;
    }
  }
}

// Digest lists reach the module as written: one in reverse order is logged in that order, an
// algorithm twice is packed twice, an unknown id or a sixth entry is refused.
TEST(ExampleScenarios, DigestListsReachTheMeasurementServiceAsWritten) {
  const nlohmann::json report = ReportOf("digest_list");
  const auto& measurements = report["boots"][0]["measurements"];
  ASSERT_EQ(measurements.size(), 4u);
  EXPECT_EQ(measurements[0]["status"], "EFI_SUCCESS");
  EXPECT_EQ(measurements[1]["status"], "EFI_SUCCESS");
  EXPECT_EQ(measurements[2]["status"], "EFI_INVALID_PARAMETER");
  EXPECT_EQ(measurements[3]["status"], "EFI_INVALID_PARAMETER");
  EXPECT_TRUE(report["replay"]["matches"].get<bool>());
}

// Of three startup ACMs the one whose version-0x0200 entry matches the processor is selected, by
// the startup ACM model and the module alike: its header fields make the S-CRTM version.
TEST(ExampleScenarios, TheMatchingOfSeveralStartupAcmsMakesTheScrtmVersion) {
  const nlohmann::json report = ReportOf("several_acms");
  ASSERT_GE(report["events"].size(), 2u);
  EXPECT_EQ(report["events"][1]["type"], "EV_S_CRTM_VERSION");
  // "100624200900" in UTF-16LE with its NUL.
  std::string expected;
  for (const char c : std::string("100624200900")) {
    expected += "3" + std::string(1, c) + "00";
  }
  EXPECT_EQ(report["events"][1]["data"], expected + "0000");
  EXPECT_TRUE(report["replay"]["matches"].get<bool>());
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

TEST(ExampleScenarios, TheHungTpmFailsTheBringUpAfterItsWholeTimeout) {
  mbsim_test::RunOutput output{};
  const nlohmann::json report = ReportOf("hung_tpm", &output);
  EXPECT_EQ(output.exit_code, mbsim::kExitMatches) << output.err;
  EXPECT_THAT(LastLine(output.out), HasSubstr("the TPM failed"));
  EXPECT_TRUE(report["boots"][0]["tpm_failure"].get<bool>());
  EXPECT_EQ(report["boots"][0]["dispatches"][0]["status"], "EFI_DEVICE_ERROR");
  ASSERT_EQ(report["status_codes"].size(), 1u);
  // The response timeout and the cancel's, in virtual time.
  EXPECT_GE(report["boots"][0]["dispatches"][0]["virtual_us"].get<uint64_t>(), 92000000u);
  EXPECT_TRUE(report["boots"][0]["faults"].empty());
  EXPECT_TRUE(report["events"].empty());
}
