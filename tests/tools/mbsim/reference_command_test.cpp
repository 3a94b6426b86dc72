// `mbsim reference` on flash images of example platforms: its PCR values are those the simulated
// TPM itself holds at the end of the same boot (read from the TPM, not replayed), its file reads
// back, and a boot that does not replay or an unusable ROM is refused by name.
#include <sstream>

#include <gtest/gtest.h>

#include "sim/eventlog/algorithms.h"
#include "sim/eventlog/decode.h"
#include "tests/sim/eventlog/test_files.h"
#include "tests/tools/mbsim/run_helpers.h"
#include "tools/mbsim/error/error.h"
#include "tools/mbsim/reference/reference_command.h"
#include "tools/mbsim/reference/reference_json.h"

namespace {

using eventlog_test::ScratchDirectory;

// Runs the scenario once to write its flash (and its JSON report with the TPM's PCR values).
nlohmann::json BootWithFlash(const ScratchDirectory& scratch, const std::string& example) {
  mbsim::RunOptions options;
  options.scenario_path = mbsim_test::ExamplePath(example).string();
  options.export_flash_path = scratch.Path("rom.bin").string();
  options.json_path = scratch.Path("report.json").string();
  const mbsim_test::RunOutput output = mbsim_test::Run(options);
  EXPECT_EQ(output.exit_code, mbsim::kExitMatches) << output.err;
  return nlohmann::json::parse(eventlog_test::ReadText(scratch.Path("report.json")));
}

TEST(ReferenceCommand, ThePcrsAreThoseTheTpmHoldsAfterTheSameBoot) {
  for (const char* example : {"four_banks", "bank_reallocation", "qemu/default"}) {
    SCOPED_TRACE(example);
    ScratchDirectory scratch;
    const nlohmann::json report = BootWithFlash(scratch, example);
    mbsim::ReferenceOptions options{mbsim_test::ExamplePath(example).string(),
                                    scratch.Path("rom.bin").string(),
                                    scratch.Path("reference.json").string()};
    std::ostringstream out;
    ASSERT_EQ(mbsim::WriteReference(options, out), mbsim::kExitMatches);
    const mbsim::ReferenceValues reference =
        mbsim::ReferenceFromJsonText(eventlog_test::ReadText(scratch.Path("reference.json")));
    const nlohmann::json& tpm = report["pcrs"]; // read from the TPM after the boot
    ASSERT_FALSE(reference.banks.empty());
    size_t compared = 0;
    for (const mbsim::ReferenceBank& bank : reference.banks) {
      for (const auto& [pcr, value] : bank.pcrs) {
        const nlohmann::json& read = tpm[eventlog::AlgorithmName(bank.algorithm)];
        if (read.contains(std::to_string(pcr))) {
          EXPECT_EQ(eventlog::HexString(value), read[std::to_string(pcr)].get<std::string>())
              << eventlog::AlgorithmName(bank.algorithm) << " PCR " << pcr;
          ++compared;
        }
      }
    }
    EXPECT_GE(compared, reference.banks.size()) << "PCR 0 of every bank at least";
    EXPECT_NE(out.str().find("Reference values of " + options.flash_path), std::string::npos);
  }
}

TEST(ReferenceCommand, RefusesABootThatDoesNotReplayAndAnUnusableRom) {
  ScratchDirectory scratch;
  BootWithFlash(scratch, "four_banks");
  const std::string rom = scratch.Path("rom.bin").string();
  const std::string lost = mbsim_test::ExamplePath("lost_extend_response").string();
  struct Refusal {
    mbsim::ReferenceOptions options;
    std::string message;
  };
  const Refusal refusals[] = {
      {{lost, rom, scratch.Path("r.json").string()},
       lost + ": its boot of " + rom + " does not replay"},
      {{"", scratch.Path("missing.bin").string(), scratch.Path("r.json").string()},
       scratch.Path("missing.bin").string() + ": "},
      {{"", rom, scratch.Path("no/such/folder/r.json").string()},
       scratch.Path("no/such/folder/r.json").string() + ": cannot write the reference values"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.message);
    std::ostringstream out;
    try {
      mbsim::WriteReference(refusal.options, out);
      ADD_FAILURE() << "no refusal";
    } catch (const mbsim::Error& error) {
      EXPECT_EQ(std::string(error.what()).rfind(refusal.message, 0), 0u) << error.what();
    }
  }
}

} // namespace
