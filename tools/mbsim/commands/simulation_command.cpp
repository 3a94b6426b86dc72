/*
 * Runs a scenario's boots from loading to exit status: the scenario and an optional flash image
 * become a board configuration, the simulation runs on it, a report is printed and the requested
 * files are written. RunScenario wraps that work so that its errors name the scenario, and
 * AddSimulationCommand ties it to the command line, where a QEMU configuration path replaces the
 * run.
 */
#include "tools/mbsim/commands/simulation_command.h"

#include <iostream>
#include <memory>
#include <sstream>
#include <utility>

#include "sim/board/board_flash.h"
#include "sim/machine.h"
#include "tools/mbsim/commands/exit_status.h"
#include "tools/mbsim/commands/output_file.h"
#include "tools/mbsim/commands/qemu_config_command.h"
#include "tools/mbsim/commands/scenario_errors.h"
#include "tools/mbsim/dump/hob_dump_writer.h"
#include "tools/mbsim/replay/log_export.h"
#include "tools/mbsim/report/simulation_report.h"
#include "tools/mbsim/report/trace_text.h"
#include "tools/mbsim/scenario/flash_file.h"
#include "tools/mbsim/scenario/platform_setup.h"
#include "tools/mbsim/scenario/scenario_file.h"
#include "tools/mbsim/simulation/simulation.h"

namespace mbsim {

namespace {

// An empty path means the output was not asked for. This runs after the report is printed, so a
// file that cannot be written still leaves the report on the stream.
void WriteOutputs(const RunOptions& options, const Scenario& scenario,
                  const Simulation& simulation) {
  if (!options.json_path.empty()) {
    WriteOutputFile(options.json_path, ReportJson(scenario, simulation).dump(2) + "\n",
                    "JSON report");
  }
  if (!options.eventlog_path.empty()) {
    WriteOutputFile(options.eventlog_path, CryptoAgileLog(simulation.replay),
                    "crypto-agile event log");
  }
  if (!options.sha1_log_path.empty()) {
    WriteOutputFile(options.sha1_log_path, Sha1Log(simulation.replay), "SHA-1 event log");
  }
  if (!options.trace_path.empty()) {
    std::ostringstream trace;
    WriteTrace(trace, simulation.trace, sim::Machine::kDefaultTscHz);
    WriteOutputFile(options.trace_path, trace.str(), "register trace");
  }
  if (!options.hob_dump_path.empty()) {
    std::ostringstream dump;
    WriteHobDump(dump, simulation.replay.boots);
    WriteOutputFile(options.hob_dump_path, dump.str(), "HOB-list dump");
  }
}

int Simulate(const RunOptions& options, std::ostream& out) {
  Scenario scenario = LoadScenario(options.scenario_path);
  // A flash image given on the command line takes precedence over the one the scenario names.
  if (!options.flash_path.empty()) {
    scenario.flash_image = options.flash_path;
  }
  std::optional<std::vector<uint8_t>> image;
  if (scenario.flash_image) {
    image = ReadFlashImage(*scenario.flash_image);
  }
  sim::BoardConfig config = BuildBoardConfig(scenario, std::move(image));
  // Written before the run, so the image is there even when the run throws.
  if (!options.export_flash_path.empty()) {
    WriteOutputFile(options.export_flash_path, sim::BuildFlashImage(config), "flash image");
  }
  // The second argument asks for the register trace only when there is a file to hold it.
  const Simulation simulation = RunSimulation(std::move(config), !options.trace_path.empty());
  PrintReport(out, scenario, simulation);
  WriteOutputs(options, scenario, simulation);
  return simulation.run.Faulted() || !simulation.replay.Accepted() ? kExitMismatch : kExitMatches;
}

} // namespace

int RunScenario(const RunOptions& options, std::ostream& out) {
  return AsScenarioErrors(options.scenario_path, [&] { return Simulate(options, out); });
}

Command AddSimulationCommand(CLI::App& app) {
  // The options are shared because CLI11 holds references to their fields: the returned command's
  // lambda keeps them alive past this function, for as long as the command exists.
  auto options = std::make_shared<RunOptions>();
  AddRunOptions(app, *options);
  return {&app, [options] {
            return options->qemu_config_path.empty()
                       ? RunScenario(*options, std::cout)
                       : qemu::WriteQemuConfig(options->scenario_path, options->qemu_config_path,
                                               std::cout);
          }};
}

} // namespace mbsim
