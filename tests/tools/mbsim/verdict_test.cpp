// What the verdict of a simulated run and of mbsim hobs compares. It covers every bank the TPM
// has allocated, and only those: a bank the TPM has and the log lacks is a mismatch that names
// the bank and its zero and non-zero PCRs, a bank of the log that the TPM has not allocated is
// named and not compared. And a log is compared whenever it holds records, whatever the tokens
// and the module's statuses say of the TPM: "no TPM was measured" is for a boot that logged
// nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pi/guids.h"
#include "pi/tcg_event.h"
#include "pi/tpm_algorithms.h"
#include "sim/eventlog/decode.h"
#include "sim/eventlog/replay.h"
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

std::string GuidHex(const pi::Guid& guid) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&guid);
  return eventlog::HexString({bytes, sizeof(guid)});
}

// SHA-256 PCRs 0 to 7 zero, but PCR 2 extended once with the digest of the record that
// RecordHob logs, when the TPM holds what the log says.
std::string PcrLines(bool extended) {
  std::string text;
  for (uint32_t pcr = 0; pcr < 8; ++pcr) {
    const eventlog::Bytes zero(32, 0);
    const eventlog::Bytes value =
        pcr == 2 && extended ? eventlog::ExtendPcr(pi::TPM_ALG_SHA256, zero, eventlog::Bytes(32, 7))
                             : zero;
    text += "mb: pcr sha256 " + std::to_string(pcr) + " " + eventlog::HexString(value) + "\n";
  }
  return text;
}

// One boot of ActiveHashMask SHA-256 with the lines given, its HOB list holding one record of
// PCR 2 or none.
std::string DumpedBoot(const std::string& lines, bool record, bool extended) {
  std::vector<std::vector<uint8_t>> hobs;
  if (record) {
    hobs.push_back(mbsim_test::GuidHob(pi::guids::EventLogAgileHob,
                                       mbsim_test::AgileRecord(2, pi::EV_POST_CODE, 7)));
  }
  return "mb: boot 1 bootmode 0\n" + lines + "mb: token 464 2\n" +
         mbsim_test::HobLines(mbsim_test::HobListBytes(hobs)) + PcrLines(extended) + "mb: end 0\n";
}

struct NoTpmSignCase {
  const char* name;
  std::string lines; // the dump lines that say no TPM 2.0 was there to measure into
  std::string reason;
};

class RecordsBesideANoTpmSign : public testing::TestWithParam<NoTpmSignCase> {};

TEST_P(RecordsBesideANoTpmSign, AreComparedAsUsual) {
  eventlog_test::ScratchDirectory directory;
  const auto write = [&](const char* name, const std::string& text) {
    return directory.Write(name, {text.begin(), text.end()});
  };
  const mbsim_test::RunOutput behind =
      Hobs(write("behind.txt", DumpedBoot(GetParam().lines, true, false)));
  EXPECT_EQ(behind.exit_code, mbsim::kExitMismatch) << behind.err << behind.out;
  EXPECT_EQ(LastLine(behind.out), "Replay: 1 mismatches: sha256 PCR 2");

  const mbsim_test::RunOutput replays =
      Hobs(write("replays.txt", DumpedBoot(GetParam().lines, true, true)));
  EXPECT_EQ(replays.exit_code, mbsim::kExitMatches) << replays.err << replays.out;
  EXPECT_EQ(LastLine(replays.out), "Replay: matches");

  // Without records the boot measured nothing, and the PCRs are left alone.
  const mbsim_test::RunOutput nothing =
      Hobs(write("nothing.txt", DumpedBoot(GetParam().lines, false, true)));
  EXPECT_EQ(nothing.exit_code, mbsim::kExitMatches) << nothing.err << nothing.out;
  EXPECT_EQ(LastLine(nothing.out),
            "Replay: not compared, no TPM was measured: " + GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Signs, RecordsBesideANoTpmSign,
    testing::Values(NoTpmSignCase{"EveryDispatchUnsupported",
                                  "mb: dispatch MeasuredBootPei inplace status 80000003 stack 0\n",
                                  "the module found no TPM 2.0 configured (every dispatch of "
                                  "MeasuredBootPei returned EFI_UNSUPPORTED)"},
                    NoTpmSignCase{"NoTpmInterface", "mb: token 65566 3\n",
                                  "no TPM interface answered (TpmInterfaceType 3)"},
                    NoTpmSignCase{"DeviceInstanceNone",
                                  "mb: token 65551 " + GuidHex(pi::guids::TpmInstanceNone) + "\n",
                                  "TpmDeviceInstance is none"},
                    NoTpmSignCase{"DeviceInstanceTpm12",
                                  "mb: token 65551 " + GuidHex(pi::guids::TpmInstanceTpm12) + "\n",
                                  "TpmDeviceInstance names a TPM 1.2"}),
    [](const testing::TestParamInfo<NoTpmSignCase>& info) { return info.param.name; });

} // namespace
