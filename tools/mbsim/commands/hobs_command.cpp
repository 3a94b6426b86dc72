#include "tools/mbsim/commands/hobs_command.h"

#include <iostream>
#include <memory>
#include <stdexcept>

#include "sim/eventlog/log_writer.h"
#include "tools/mbsim/commands/exit_status.h"
#include "tools/mbsim/commands/output_file.h"
#include "tools/mbsim/dump/hob_dump_reader.h"
#include "tools/mbsim/error/error.h"
#include "tools/mbsim/replay/hob_dump_replay.h"
#include "tools/mbsim/report/hob_dump_report.h"
#include "tools/mbsim/report/report_common.h"

namespace mbsim {

namespace {

Error AtLastBoot(const DumpReplay& replay, const std::string& problem) {
  const DumpBoot& last = replay.boots.back().dump;
  return FileError(last.file, LineNumber{last.line}, problem);
}

void WriteOutputs(const HobsOptions& options, const DumpReplay& replay) {
  if (!options.json_path.empty()) {
    // A file name need not be UTF-8: the report keeps what it can of it.
    WriteOutputFile(
        options.json_path,
        DumpReportJson(replay).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
        "JSON report");
  }
  try {
    if (!options.eventlog_path.empty()) {
      WriteOutputFile(options.eventlog_path,
                      eventlog::ExportCryptoAgileLog(replay.active_hash_mask, replay.events),
                      "crypto-agile event log");
    }
    if (!options.sha1_log_path.empty()) {
      WriteOutputFile(options.sha1_log_path, eventlog::ExportSha1Log(replay.sha1_events),
                      "SHA-1 event log");
    }
  } catch (const std::invalid_argument& error) {
    throw AtLastBoot(replay, "the event log cannot be exported with the banks of ActiveHashMask " +
                                 BankList(replay.active_hash_mask) + ": " + error.what());
  }
}

} // namespace

int RunHobs(const HobsOptions& options, std::ostream& out) {
  std::vector<DumpBoot> boots;
  for (const std::string& path : options.dump_paths) {
    std::vector<DumpBoot> file = ReadHobDumpFile(path);
    boots.insert(boots.end(), std::make_move_iterator(file.begin()),
                 std::make_move_iterator(file.end()));
  }
  if (boots.empty()) {
    throw Error("no HOB-list dump given");
  }
  const DumpReplay replay = ReplayDump(std::move(boots));
  PrintDumpReport(out, replay);
  WriteOutputs(options, replay);
  switch (replay.outcome) {
  case DumpOutcome::NoTpmMeasured:
  case DumpOutcome::TpmFailed:
    return kExitMatches;
  case DumpOutcome::NoPcrValues:
    throw AtLastBoot(replay, "the last boot records no PCR values (\"mb: pcr\" lines) to replay "
                             "the log against");
  case DumpOutcome::Compared:
    break;
  }
  return replay.verdict.matches ? kExitMatches : kExitMismatch;
}

Command AddHobsCommand(CLI::App& parent) {
  auto options = std::make_shared<HobsOptions>();
  CLI::App* app = parent.add_subcommand(
      "hobs", "Read HOB-list dumps of real boots, list the module's events, export the event log "
              "and replay it against the PCR values of the last boot");
  app->add_option("DUMP", options->dump_paths,
                  "HOB-list dumps (docs/hob-dump.md), their boots taken in the order given")
      ->required();
  app->add_option("--json", options->json_path, "write the report as JSON");
  app->add_option("--eventlog", options->eventlog_path,
                  "write the TCG PC Client crypto-agile event log");
  app->add_option("--sha1-log", options->sha1_log_path, "write the SHA-1 format event log");
  return {app, [options] { return RunHobs(*options, std::cout); }};
}

} // namespace mbsim
