/*
 * Boots a ROM file in the simulator and turns the resulting event log into a reference-values
 * file. AddReferenceCommand binds the command line to a shared options object, and the command it
 * returns runs WriteReference on it. That reads the ROM and scenario, gets the boot log from
 * BootLogOf, reduces it to banks, writes the JSON and then prints a summary. Failures leave as
 * exceptions, so returning normally means that the file was written.
 */
#include "tools/mbsim/reference/reference_command.h"

#include <memory>

#include "sim/crypto/digest.h"
#include "sim/eventlog/algorithms.h"
#include "sim/eventlog/decode.h"
#include "tools/mbsim/commands/exit_status.h"
#include "tools/mbsim/commands/output_file.h"
#include "tools/mbsim/commands/scenario_errors.h"
#include "tools/mbsim/error/error.h"
#include "tools/mbsim/reference/reference_json.h"
#include "tools/mbsim/replay/log_export.h"
#include "tools/mbsim/scenario/flash_file.h"
#include "tools/mbsim/scenario/platform_setup.h"
#include "tools/mbsim/scenario/scenario_file.h"
#include "tools/mbsim/simulation/simulation.h"

namespace mbsim {

namespace {

// The log a boot of the ROM leaves, read back as any reader of it would.
eventlog::CryptoAgileLog BootLogOf(const ReferenceOptions& options, Scenario scenario,
                                   const std::vector<uint8_t>& rom) {
  // The scenario is taken by value, so pointing it at the ROM from the command line leaves the
  // caller's copy as loaded.
  scenario.flash_image = options.flash_path;
  const Simulation simulation = RunSimulation(BuildBoardConfig(scenario, rom), false);
  // A log that disagrees with the simulated TPM would give wrong reference values, so a faulted
  // run, a rejected or uncompared replay and a failed TPM all end here, before anything is
  // written.
  if (simulation.run.Faulted() || !simulation.replay.Accepted() ||
      simulation.replay.outcome != ReplayOutcome::Compared || simulation.replay.tpm_failed) {
    throw Error("its boot of " + options.flash_path +
                " does not replay to the TPM's PCRs (see `mbsim SCENARIO --flash ROM`): it "
                "gives no reference values");
  }
  const std::vector<uint8_t> log = CryptoAgileLog(simulation.replay);
  return eventlog::ReadCryptoAgileLog(log, "the exported log");
}

void PrintReference(std::ostream& out, const ReferenceValues& reference) {
  out << "Reference values of " << reference.rom << " (sha256 "
      << eventlog::HexString(reference.rom_sha256) << ")\n";
  for (const ReferenceBank& bank : reference.banks) {
    out << "  " << eventlog::AlgorithmName(bank.algorithm) << ": " << bank.events.size()
        << " events in PCRs 0-7\n";
    for (const auto& [pcr, value] : bank.pcrs) {
      out << "    " << pcr << " : " << eventlog::HexString(value) << "\n";
    }
  }
}

} // namespace

int WriteReference(const ReferenceOptions& options, std::ostream& out) {
  // The same bytes are hashed for rom_sha256 and booted, so the recorded hash belongs to the image
  // that was measured.
  const std::vector<uint8_t> rom = ReadFlashImage(options.flash_path);
  const Scenario scenario = LoadScenario(options.scenario_path);
  ReferenceValues reference;
  reference.rom = options.flash_path;
  reference.rom_sha256 = sim::ComputeDigest(pi::TPM_ALG_SHA256, rom);
  reference.scenario = options.scenario_path;
  reference.banks = AsScenarioErrors(options.scenario_path, [&] {
    return ReferenceBanksOfLog(BootLogOf(options, scenario, rom));
  });
  WriteOutputFile(options.output_path, ReferenceToJson(reference).dump(2) + "\n",
                  "reference values");
  PrintReference(out, reference);
  return kExitMatches;
}

Command AddReferenceCommand(CLI::App& parent) {
  // The options are bound by reference and filled in when the command line is parsed, after this
  // function has returned. The returned lambda holds the shared pointer that keeps them alive
  // until then.
  auto options = std::make_shared<ReferenceOptions>();
  CLI::App* app = parent.add_subcommand(
      "reference", "Write the reference values of a ROM file: per bank PCRs 0-7 and their events");
  app->add_option(
      "SCENARIO", options->scenario_path,
      "the platform's configuration (JSON, see docs/scenario.md); built in without one");
  app->add_option("--flash", options->flash_path, "the ROM file, mapped to end at 0xFFFFFFFF")
      ->required();
  app->add_option("--output,-o", options->output_path, "the reference-values file to write")
      ->required();
  return {app, [options] { return WriteReference(*options, std::cout); }};
}

} // namespace mbsim
