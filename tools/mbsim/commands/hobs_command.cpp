/*
 * Reads the boots of all the dumps into one sequence, replays their log, prints the report and
 * writes the requested files, then turns the outcome into an exit status. AddHobsCommand only
 * registers the options and returns a closure; RunHobs does the work when that closure is called
 * after parsing. Unusable input leaves as a thrown Error.
 */
#include "tools/mbsim/commands/hobs_command.h"

#include <iostream>
#include <memory>

#include "tools/mbsim/commands/exit_status.h"
#include "tools/mbsim/commands/output_file.h"
#include "tools/mbsim/dump/hob_dump_reader.h"
#include "tools/mbsim/error/error.h"
#include "tools/mbsim/replay/log_export.h"
#include "tools/mbsim/replay/log_replay.h"
#include "tools/mbsim/report/dump_report.h"

namespace mbsim {

namespace {

void WriteOutputs(const HobsOptions& options, const LogReplay& replay) {
  // An empty path means the option was not given, so that output is skipped.
  if (!options.json_path.empty()) {
    // A file name need not be UTF-8: the report keeps what it can of it.
    WriteOutputFile(
        options.json_path,
        DumpReportJson(replay).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
        "JSON report");
  }
  if (!options.eventlog_path.empty()) {
    WriteOutputFile(options.eventlog_path, CryptoAgileLog(replay), "crypto-agile event log");
  }
  if (!options.sha1_log_path.empty()) {
    WriteOutputFile(options.sha1_log_path, Sha1Log(replay), "SHA-1 event log");
  }
}

} // namespace

int RunHobs(const HobsOptions& options, std::ostream& out) {
  std::vector<DumpedBoot> boots;
  for (const std::string& path : options.dump_paths) {
    std::vector<DumpedBoot> file = ReadHobDumpFile(path);
    boots.insert(boots.end(), std::make_move_iterator(file.begin()),
                 std::make_move_iterator(file.end()));
  }
  // Also guards replay.boots.back() below, which needs at least one boot.
  if (boots.empty()) {
    throw Error("no HOB-list dump given");
  }
  // The boots move into the replay, so later code has to reach them through replay.boots.
  const LogReplay replay = ReplayBoots(std::move(boots));
  PrintDumpReport(out, replay);
  // The report and the files come before the check of the PCR values, so a run that ends in that
  // error or in a mismatch still leaves them for inspection.
  WriteOutputs(options, replay);
  // A dump without the PCR values to judge its log by is incomplete, unless its TPM failed.
  if (replay.outcome == ReplayOutcome::NoPcrValues && !replay.tpm_failed) {
    const DumpedBoot& last = replay.boots.back();
    throw last.ErrorAt(last.line, "the last boot records no PCR values (\"mb: pcr\" lines) to "
                                  "replay the log against");
  }
  return replay.Accepted() ? kExitMatches : kExitMismatch;
}

Command AddHobsCommand(CLI::App& parent) {
  // Shared ownership keeps the options alive after this function returns: the parser writes into
  // them later, and the closure reads them when it runs.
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
