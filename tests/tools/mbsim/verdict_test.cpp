// What the verdict of a simulated run and of mbsim hobs compares. It covers every bank the TPM
// has allocated, and only those: a bank the TPM has and the log lacks is a mismatch that names
// the bank and its zero and non-zero PCRs, a bank of the log that the TPM has not allocated is
// named and not compared.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pi/tpm_algorithms.h"
#include "sim/eventlog/decode.h"
#include "tests/tools/mbsim/dump_text.h"
#include "tests/tools/mbsim/run_helpers.h"

namespace {

using mbsim_test::LastLine;
using mbsim_test::Lines;
using mbsim_test::WriteLines;
using testing::HasSubstr;

std::string BankCase(const std::string& name) {
  for (const mbsim_test::ScenarioCase& c : mbsim_test::BankCoverageCases()) {
    if (c.name == name) {
      return c.text;
    }
  }
  ADD_FAILURE() << "no bank coverage case " << name;
  return "";
}

struct Simulated {
  mbsim_test::RunOutput output;
  nlohmann::json report;
};

Simulated Simulate(const std::string& text) {
  eventlog_test::ScratchDirectory directory;
  mbsim::RunOptions options;
  options.json_path = directory.Path("report.json").string();
  mbsim_test::RunOutput output = mbsim_test::RunText(directory, text, options);
  return {output, nlohmann::json::parse(eventlog_test::ReadText(directory.Path("report.json")))};
}

TEST(BankVerdict, ALogBankTheTpmHasNotAllocatedIsNamedAndNotCompared) {
  const Simulated run = Simulate(BankCase("LogBankTheTpmHasNotAllocated"));
  EXPECT_EQ(run.output.exit_code, mbsim::kExitMatches) << run.output.out;
  EXPECT_EQ(LastLine(run.output.out), "Replay: matches");
  EXPECT_THAT(run.output.out,
              HasSubstr("sha256 bank of the log: the TPM has not allocated it, not compared"));
  EXPECT_EQ(run.report["replay"]["unallocated_banks"], nlohmann::json({"sha256"}));
  EXPECT_FALSE(run.report["replay"].contains("unlogged_banks"));
  // The module kept the configured bank, which the TPM supports, and logged its digests.
  EXPECT_EQ(run.report["active_hash_mask"], 0x03);
  size_t sha256_digests = 0;
  for (const auto& event : run.report["events"]) {
    sha256_digests += event["digests"].contains("sha256") ? 1 : 0;
  }
  EXPECT_GT(sha256_digests, 0u);
  EXPECT_EQ(run.report["pcrs"].size(), 1u);
  EXPECT_EQ(run.report["replayed_pcrs"].size(), 1u);
  EXPECT_TRUE(run.report["replayed_pcrs"].contains("sha1"));
}

// No bank is both wanted and allocated, so the module leaves the TPM's banks as they are and its
// extends name SHA-384 alone: PCR 0 holds what the startup ACM measured before it, PCRs 1 to 7
// nothing, in both banks.
TEST(BankVerdict, TpmBanksTheLogLacksAreMismatchesNamingTheirPcrs) {
  const Simulated run = Simulate(BankCase("TpmBanksTheLogLacks"));
  EXPECT_EQ(run.output.exit_code, mbsim::kExitMismatch) << run.output.out;
  EXPECT_EQ(LastLine(run.output.out),
            "Replay: 2 mismatches: sha1 bank not in the log (non-zero PCRs 0; zero PCRs 1-7); "
            "sha256 bank not in the log (non-zero PCRs 0; zero PCRs 1-7)");
  EXPECT_THAT(run.output.out, HasSubstr("sha256 bank not in the log (non-zero PCRs 0; zero PCRs "
                                        "1-7): the TPM has it allocated"));
  EXPECT_THAT(run.output.out,
              HasSubstr("sha384 bank of the log: the TPM has not allocated it, not compared"));
  const nlohmann::json& replay = run.report["replay"];
  EXPECT_FALSE(replay["matches"].get<bool>());
  EXPECT_EQ(replay["unlogged_banks"], nlohmann::json::parse(R"([
    {"bank": "sha1", "nonzero_pcrs": [0], "zero_pcrs": [1, 2, 3, 4, 5, 6, 7]},
    {"bank": "sha256", "nonzero_pcrs": [0], "zero_pcrs": [1, 2, 3, 4, 5, 6, 7]}])"));
  EXPECT_EQ(replay["unallocated_banks"], nlohmann::json({"sha384"}));
  EXPECT_TRUE(replay["mismatches"].empty());
}

mbsim_test::RunOutput Hobs(const std::filesystem::path& dump) {
  mbsim::HobsOptions options;
  options.dump_paths = {dump.string()};
  return mbsim_test::RunHobs(options);
}

struct Sha256BankCase {
  const char* name;
  uint8_t pcr0_fill; // every byte of the TPM's SHA-256 PCR 0; the other PCRs are zero
  std::string verdict;
};

class Sha1OnlyLogOnATwoBankTpm : public testing::TestWithParam<Sha256BankCase> {};

// A board whose module logged SHA-1 alone, and whose TPM has a SHA-256 bank beside it: the dump
// of a SHA-1-only run with the SHA-256 bank's 24 PCRs added to its PCR values.
TEST_P(Sha1OnlyLogOnATwoBankTpm, IsAMismatchNamingSha256) {
  eventlog_test::ScratchDirectory directory;
  mbsim::RunOptions options;
  options.hob_dump_path = directory.Path("dump.txt").string();
  const mbsim_test::RunOutput run = mbsim_test::RunText(
      directory, R"({"tpm": {"banks": ["sha1"]}, "tokens": {"active_hash_mask": ["sha1"]}})",
      options);
  ASSERT_EQ(run.exit_code, mbsim::kExitMatches) << run.out;
  std::vector<std::string> lines = Lines(eventlog_test::ReadText(options.hob_dump_path));
  WriteLines(directory.Path("sha1.txt"), lines);
  ASSERT_EQ(Hobs(directory.Path("sha1.txt")).exit_code, mbsim::kExitMatches);

  ASSERT_TRUE(lines.back().starts_with("mb: end "));
  for (uint32_t pcr = 0; pcr < 24; ++pcr) {
    const eventlog::Bytes value(32, pcr == 0 ? GetParam().pcr0_fill : uint8_t{0});
    lines.insert(lines.end() - 1,
                 "mb: pcr sha256 " + std::to_string(pcr) + " " + eventlog::HexString(value));
  }
  WriteLines(directory.Path("two_banks.txt"), lines);
  const mbsim_test::RunOutput hobs = Hobs(directory.Path("two_banks.txt"));
  EXPECT_EQ(hobs.exit_code, mbsim::kExitMismatch) << hobs.err << hobs.out;
  EXPECT_EQ(LastLine(hobs.out), GetParam().verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Sha256Pcrs, Sha1OnlyLogOnATwoBankTpm,
    testing::Values(Sha256BankCase{"Zero", 0x00,
                                   "Replay: 1 mismatches: sha256 bank not in the log (zero "
                                   "PCRs 0-7)"},
                    Sha256BankCase{
                        "Pcr0Measured", 0x5A,
                        "Replay: 1 mismatches: sha256 bank not in the log (non-zero PCRs 0; zero "
                        "PCRs 1-7)"}),
    [](const testing::TestParamInfo<Sha256BankCase>& info) { return info.param.name; });

} // namespace
