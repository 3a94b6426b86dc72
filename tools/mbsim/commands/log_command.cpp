#include "tools/mbsim/commands/log_command.h"

#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "sim/eventlog/algorithms.h"
#include "sim/eventlog/eventlog_error.h"
#include "sim/eventlog/log_json.h"
#include "sim/eventlog/log_reader.h"
#include "sim/eventlog/log_table.h"
#include "sim/eventlog/replay.h"

namespace mbsim {
namespace {

struct LogOptions {
  std::string log_path;
  std::string json_path;
};

void PrintLog(const eventlog::CryptoAgileLog& log, const eventlog::ReplayResult& replay,
              const std::string& path) {
  std::cout << "Event log " << path << ": " << log.events.size()
            << " events after the Spec ID Event03 header\n\n";
  eventlog::PrintEventTable(std::cout, log.events, &log.spec_id);
  std::cout << "\nPCR values from the replay:\n";
  eventlog::PrintPcrTable(std::cout, replay.pcrs);
  for (uint16_t bank : replay.unreplayed_banks) {
    std::cout << "  " << eventlog::AlgorithmName(bank) << ": not replayed, no hash for it\n";
  }
}

bool WriteJson(const eventlog::CryptoAgileLog& log, const eventlog::ReplayResult& replay,
               const std::string& path) {
  nlohmann::json report = {{"events", eventlog::EventsToJson(log.events)},
                           {"pcrs", eventlog::PcrsToJson(replay.pcrs)}};
  if (!replay.malformations.empty()) {
    report["malformed"] = replay.malformations;
  }
  std::ofstream out(path);
  out << report.dump(2) << "\n";
  out.close();
  if (!out) {
    std::cerr << "mbsim log: " << path << ": cannot write the JSON report\n";
    return false;
  }
  return true;
}

int RunLog(const LogOptions& options) {
  try {
    const eventlog::CryptoAgileLog log = eventlog::ReadCryptoAgileLogFile(options.log_path);
    const eventlog::ReplayResult replay =
        eventlog::ReplayEvents(log.events, log.spec_id.algorithms);
    PrintLog(log, replay, options.log_path);
    if (!options.json_path.empty() && !WriteJson(log, replay, options.json_path)) {
      return 1;
    }
    for (const std::string& malformation : replay.malformations) {
      std::cerr << "mbsim log: " << options.log_path << ": malformed: " << malformation << "\n";
    }
    return replay.malformations.empty() ? 0 : 1;
  } catch (const eventlog::EventLogError& error) {
    std::cerr << "mbsim log: " << error.what() << "\n";
    return 1;
  } catch (const std::exception& error) {
    std::cerr << "mbsim log: " << options.log_path << ": " << error.what() << "\n";
    return 1;
  }
}

} // namespace

Command AddLogCommand(CLI::App& parent) {
  auto options = std::make_shared<LogOptions>();
  CLI::App* app = parent.add_subcommand(
      "log", "Read a TCG PC Client crypto-agile event log, print its events and replay its PCRs");
  app->add_option("FILE", options->log_path, "the event log (binary_bios_measurements format)")
      ->required();
  app->add_option("--json", options->json_path, "write the events and PCR values as JSON");
  return {app, [options] { return RunLog(*options); }};
}

} // namespace mbsim
