// The JSON report carries every documented key with its type; the trace and the SHA-1 log are
// written as asked; a malformed log has its own verdict.
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "tests/tools/mbsim/run_helpers.h"

namespace {

// Runs the simulator afresh for each test, with no scenario path set, and asks for the report, the
// trace and the SHA-1 log at once, so each test can read whichever output it needs.
class DefaultReport : public testing::Test {
protected:
  void SetUp() override {
    options_.json_path = directory_.Path("report.json").string();
    options_.trace_path = directory_.Path("trace.txt").string();
    options_.sha1_log_path = directory_.Path("sha1.log").string();
    output_ = mbsim_test::Run(options_);
    // A fatal failure here also keeps the test body from running, so no test reads a report that
    // was never written.
    ASSERT_EQ(output_.exit_code, 0) << output_.err;
    report_ = nlohmann::json::parse(eventlog_test::ReadText(options_.json_path));
  }

  eventlog_test::ScratchDirectory directory_;
  mbsim::RunOptions options_;
  mbsim_test::RunOutput output_{};
  // Reading a missing key of this non-const object yields null instead of throwing, so an absent
  // key shows up as a failed expectation.
  nlohmann::json report_;
};

TEST_F(DefaultReport, HasTheBootsDispatchesAndTpmCommands) {
  ASSERT_TRUE(report_["boots"].is_array());
  const nlohmann::json& boot = report_["boots"][0];
  EXPECT_EQ(boot["boot_mode"], "normal");
  EXPECT_EQ(boot["reset"], false);
  ASSERT_EQ(boot["dispatches"].size(), 2u);
  EXPECT_EQ(boot["dispatches"][0]["pass"], "in_place");
  EXPECT_EQ(boot["dispatches"][1]["pass"], "memory");
  for (const auto& dispatch : boot["dispatches"]) {
    EXPECT_EQ(dispatch["status"], "EFI_SUCCESS");
    EXPECT_GT(dispatch["virtual_us"].get<uint64_t>(), 0u);
  }
  EXPECT_EQ(report_["tpm"]["interface"], "fifo");
  ASSERT_FALSE(report_["tpm"]["commands"].empty());
  for (const auto& command : report_["tpm"]["commands"]) {
    EXPECT_TRUE(command["name"].get<std::string>().starts_with("TPM2_")) << command;
    EXPECT_TRUE(command["response_code"].is_number_unsigned());
  }
  // A TPM must be started before it serves ordinary commands, so TPM2_Startup has to come first.
  EXPECT_EQ(report_["tpm"]["commands"][0]["name"], "TPM2_Startup");
  // A missing key would read as null, and null counts as empty, so the type is checked before
  // emptiness.
  EXPECT_TRUE(report_["status_codes"].is_array());
  EXPECT_TRUE(report_["status_codes"].empty());
  EXPECT_GT(report_["virtual_time_us"].get<uint64_t>(), 0u);
}

TEST_F(DefaultReport, HasTokensEventsPcrsAndTheReplay) {
  EXPECT_EQ(report_["tokens"]["464"], 3);
  EXPECT_EQ(report_["tokens"]["461"], 3);
  EXPECT_EQ(report_["tokens"]["467"], 0); // the Boot Guard S-CRTM version was logged
  // regex_match needs the whole string to fit, so upper-case digits are refused while an event
  // with empty data passes.
  const std::regex hex("[0-9a-f]*");
  ASSERT_FALSE(report_["events"].empty());
  for (const auto& event : report_["events"]) {
    EXPECT_TRUE(event["pcr"].is_number_unsigned());
    EXPECT_TRUE(event["type"].get<std::string>().starts_with("EV_"));
    EXPECT_TRUE(event["type_value"].is_number_unsigned());
    EXPECT_TRUE(std::regex_match(event["data"].get<std::string>(), hex));
    for (const auto& [algorithm, digest] : event["digests"].items()) {
      EXPECT_TRUE(algorithm == "sha1" || algorithm == "sha256") << algorithm;
      EXPECT_TRUE(std::regex_match(digest.get<std::string>(), hex));
    }
  }
  for (const char* bank : {"sha1", "sha256"}) {
    for (const char* pcr : {"0", "1", "2"}) {
      EXPECT_TRUE(report_["pcrs"][bank].contains(pcr)) << bank << " " << pcr;
    }
    // Every PCR of the bank read from the TPM, as a platform prints them; the compared PCRs
    // replayed: 0 to 7 and those the log touches.
    EXPECT_EQ(report_["pcrs"][bank].size(), 24u) << bank;
    EXPECT_EQ(report_["replayed_pcrs"][bank].size(), 8u) << bank;
  }
  EXPECT_EQ(report_["replay"]["matches"], true);
  EXPECT_TRUE(report_["replay"]["mismatches"].empty());
  // When the log is well formed the malformed key is absent altogether, whereas mismatches is
  // compared as an empty list.
  EXPECT_FALSE(report_["replay"].contains("malformed"));
}

TEST_F(DefaultReport, TheTraceHasOneLinePerAccess) {
  std::ifstream trace(options_.trace_path);
  // A line such as "12.345 us  mem 0xFED40000 1 R 0x81" fits: time with three decimals, kind of
  // access, eight-digit address, size, direction and value.
  const std::regex line(
      R"( *[0-9]+\.[0-9]{3} us  (mem|io|msr|cpuid) +0x[0-9A-F]{8} [1248] [RW] 0x[0-9A-F]+( +\(unclaimed\))?)");
  std::string text;
  size_t lines = 0;
  bool tpm_window = false;
  while (std::getline(trace, text)) {
    ASSERT_TRUE(std::regex_match(text, line)) << text;
    // Addresses have exactly eight digits, so this prefix covers 0xFED40000 to 0xFED40FFF, where a
    // PC platform maps TPM registers.
    tpm_window |= text.find("0xFED40") != std::string::npos;
    ++lines;
  }
  // The loop also passes on an empty file, so the count proves that there was something to check.
  EXPECT_GT(lines, 100u);
  EXPECT_TRUE(tpm_window);
}

TEST_F(DefaultReport, TheSha1LogHoldsTheEventsWithASha1Digest) {
  const std::string log = eventlog_test::ReadText(options_.sha1_log_path);
  size_t with_sha1 = 0;
  for (const auto& event : report_["events"]) {
    with_sha1 += event["digests"].contains("sha1") ? 1 : 0;
  }
  EXPECT_GT(with_sha1, 0u);
  // An event in the SHA-1 log takes 4 bytes of PCR index, 4 of type, 20 of digest and 4 of data
  // size, 32 in all, before its data. Three events thus need at least 96 bytes.
  EXPECT_GE(log.size(), with_sha1 * 32);
}

// Another module logs a StartupLocality event after the Boot Guard events extended PCR 0.
constexpr char kLateStartupLocality[] = R"({"measurements": [{"pcr": 0,
  "event_type": "EV_NO_ACTION", "event": {"hex": "537461727475704c6f63616c6974790000"},
  "flags": 2, "digests": {"sha1": "0000000000000000000000000000000000000000",
  "sha256": "0000000000000000000000000000000000000000000000000000000000000000"}}]})";

// The late event is EV_NO_ACTION, which extends nothing, so the TPM and the replay agree and
// mismatches stays empty. The order of events alone makes the run fail.
TEST(MalformedLogReport, ALateStartupLocalityIsAMalformedLogEvenWhenThePcrsAgree) {
  eventlog_test::ScratchDirectory directory;
  mbsim::RunOptions options;
  options.json_path = directory.Path("report.json").string();
  const mbsim_test::RunOutput output =
      mbsim_test::RunText(directory, kLateStartupLocality, options);
  EXPECT_EQ(output.exit_code, mbsim::kExitMismatch) << output.err;
  const std::string why = "event 5: StartupLocality (locality 0) follows an extend of PCR 0, so "
                          "it cannot set PCR 0's starting value";
  EXPECT_EQ(mbsim_test::LastLine(output.out), "Replay: malformed log: " + why);
  const nlohmann::json report = nlohmann::json::parse(eventlog_test::ReadText(options.json_path));
  EXPECT_EQ(report["replay"]["matches"], false);
  EXPECT_TRUE(report["replay"]["mismatches"].empty());
  EXPECT_EQ(report["replay"]["malformed"], nlohmann::json::array({why}));
  EXPECT_EQ(report["replay"]["verdict"], "Replay: malformed log: " + why);
}

} // namespace
