#include "tools/mbsim/commands/run_options.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "sim/board/board_flash.h"
#include "sim/machine.h"
#include "tools/mbsim/dump/hob_dump_writer.h"
#include "tools/mbsim/report/report.h"
#include "tools/mbsim/scenario/flash_file.h"
#include "tools/mbsim/scenario/input_error.h"
#include "tools/mbsim/scenario/platform_setup.h"
#include "tools/mbsim/scenario/scenario_error.h"
#include "tools/mbsim/scenario/scenario_file.h"
#include "tools/mbsim/simulation/simulation.h"

namespace mbsim {

namespace {

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, const char* what) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    throw InputError(path + ": cannot write the " + what);
  }
}

void WriteText(const std::string& path, const std::string& text, const char* what) {
  WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()), what);
}

void WriteOutputs(const RunOptions& options, const Scenario& scenario,
                  const Simulation& simulation) {
  if (!options.json_path.empty()) {
    WriteText(options.json_path, ReportJson(scenario, simulation).dump(2) + "\n", "JSON report");
  }
  try {
    if (!options.eventlog_path.empty()) {
      WriteFile(options.eventlog_path, CryptoAgileLog(simulation), "crypto-agile event log");
    }
    if (!options.sha1_log_path.empty()) {
      WriteFile(options.sha1_log_path, Sha1Log(simulation), "SHA-1 event log");
    }
  } catch (const std::invalid_argument& error) {
    throw InputError(std::string("the event log cannot be exported: ") + error.what());
  }
  if (!options.trace_path.empty()) {
    std::ostringstream trace;
    WriteTrace(trace, simulation, sim::Machine::kDefaultTscHz);
    WriteText(options.trace_path, trace.str(), "register trace");
  }
  if (!options.hob_dump_path.empty()) {
    std::ostringstream dump;
    WriteHobDump(dump, simulation);
    WriteText(options.hob_dump_path, dump.str(), "HOB-list dump");
  }
}

bool Faulted(const Simulation& simulation) {
  return simulation.run.Faulted();
}

} // namespace

int RunScenario(const RunOptions& options, std::ostream& out, std::ostream& err) {
  const std::string name =
      options.scenario_path.empty() ? "built-in scenario" : options.scenario_path;
  try {
    Scenario scenario = LoadScenario(options.scenario_path);
    std::optional<std::vector<uint8_t>> image;
    if (!options.flash_path.empty()) {
      scenario.flash_image = options.flash_path;
    }
    if (scenario.flash_image) {
      image = ReadFlashImage(*scenario.flash_image);
    }
    sim::BoardConfig config;
    try {
      config = BuildBoardConfig(scenario, image);
    } catch (const ScenarioError& error) {
      throw InputError(name + ": " + error.what());
    }
    if (!options.export_flash_path.empty()) {
      try {
        WriteFile(options.export_flash_path, sim::BuildFlashImage(config), "flash image");
      } catch (const std::invalid_argument& error) {
        throw InputError(name + ": the platform cannot be built: " + error.what());
      }
    }
    Simulation simulation;
    try {
      simulation = RunSimulation(std::move(config), !options.trace_path.empty());
    } catch (const ScenarioError& error) {
      throw InputError(name + ": " + error.what());
    } catch (const sim::PlatformHalted& error) {
      err << "mbsim: " << name << ": " << error.what() << "\n";
      return kExitHalted;
    } catch (const std::invalid_argument& error) {
      throw InputError(name + ": the platform cannot be built: " + error.what());
    }
    PrintReport(out, scenario, simulation);
    WriteOutputs(options, scenario, simulation);
    if (Faulted(simulation) || (!simulation.verdict.matches && !simulation.tpm_failed)) {
      return kExitMismatch;
    }
    return kExitMatches;
  } catch (const InputError& error) {
    err << "mbsim: " << error.what() << "\n";
  } catch (const FlashFileError& error) {
    err << "mbsim: " << error.what() << "\n";
  }
  return kExitBadInput;
}

} // namespace mbsim
