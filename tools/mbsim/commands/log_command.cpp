/*
 * Reads a crypto-agile event log, replays its events into PCR values, prints both and writes them
 * as JSON on request. ReadLog converts reading failures into errors that name the file, while
 * malformed events found by the replay are reported only after the output is done. The command's
 * closure runs all this once the line is parsed.
 */
#include "tools/mbsim/commands/log_command.h"

#include <iostream>
#include <memory>
#include <string>

#include "sim/eventlog/algorithms.h"
#include "sim/eventlog/eventlog_error.h"
#include "sim/eventlog/log_json.h"
#include "sim/eventlog/log_reader.h"
#include "sim/eventlog/log_table.h"
#include "sim/eventlog/replay.h"
#include "tools/mbsim/commands/exit_status.h"
#include "tools/mbsim/commands/output_file.h"
#include "tools/mbsim/error/error.h"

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
  // Banks without an available hash have no replayed values, so they are named here to explain
  // their absence from the table.
  for (uint16_t bank : replay.unreplayed_banks) {
    std::cout << "  " << eventlog::AlgorithmName(bank) << ": not replayed, no hash for it\n";
  }
}

void WriteJson(const eventlog::CryptoAgileLog& log, const eventlog::ReplayResult& replay,
               const std::string& path) {
  nlohmann::json report = {{"events", eventlog::EventsToJson(log.events)},
                           {"pcrs", eventlog::PcrsToJson(replay.pcrs)}};
  // The key is added only when there is something to list, so its presence alone marks a malformed
  // log.
  if (!replay.malformations.empty()) {
    report["malformed"] = replay.malformations;
  }
  WriteOutputFile(path, report.dump(2) + "\n", "JSON report");
}

// The log file, or an mbsim::Error that names it (and the offset of what cannot be read).
eventlog::CryptoAgileLog ReadLog(const std::string& path) {
  try {
    return eventlog::ReadCryptoAgileLogFile(path);
  } catch (const eventlog::EventLogError& error) {
    // The error's own context names the file when it has one; otherwise the path from the command
    // line stands in.
    const std::string file = error.context().empty() ? path : error.context();
    // The offset is optional, and one of 0 still counts as given because the test is for presence,
    // not value.
    if (error.offset()) {
      throw FileError(file, ByteOffset{*error.offset()}, error.problem());
    }
    throw FileError(file, error.problem());
  } catch (const std::exception& error) {
    throw FileError(path, error.what());
  }
}

int RunLog(const LogOptions& options) {
  const eventlog::CryptoAgileLog log = ReadLog(options.log_path);
  // The algorithms come from the log's own header, so the header decides which banks are replayed.
  const eventlog::ReplayResult replay = eventlog::ReplayEvents(log.events, log.spec_id.algorithms);
  PrintLog(log, replay, options.log_path);
  if (!options.json_path.empty()) {
    WriteJson(log, replay, options.json_path);
  }
  // Checked last so that a malformed log is still printed and exported before the command fails.
  if (!replay.malformations.empty()) {
    std::string malformations;
    for (const std::string& malformation : replay.malformations) {
      // Puts the separator before every entry but the first: two entries a and b become "a; b".
      malformations += (malformations.empty() ? "" : "; ") + malformation;
    }
    throw FileError(options.log_path, "malformed: " + malformations);
  }
  return kExitMatches;
}

} // namespace

Command AddLogCommand(CLI::App& parent) {
  // Held by the closure too, since parsing fills the options after this function has returned.
  auto options = std::make_shared<LogOptions>();
  CLI::App* app = parent.add_subcommand(
      "log", "Read a TCG PC Client crypto-agile event log, print its events and replay its PCRs");
  app->add_option("FILE", options->log_path, "the event log (binary_bios_measurements format)")
      ->required();
  app->add_option("--json", options->json_path, "write the events and PCR values as JSON");
  return {app, [options] { return RunLog(*options); }};
}

} // namespace mbsim
