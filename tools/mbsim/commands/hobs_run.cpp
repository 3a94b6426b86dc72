/*
 * Reads the dumps into one sequence of boots, replays it, prints the report, writes the requested
 * files and maps the outcome to an exit status. The helpers signal failure by throwing
 * HobDumpError, which RunHobs catches and prints on err, so such a failure becomes a status for
 * the caller.
 */
#include "tools/mbsim/commands/hobs_run.h"

#include <fstream>
#include <stdexcept>

#include "sim/eventlog/log_writer.h"
#include "tools/mbsim/commands/run_options.h"
#include "tools/mbsim/dump/hob_dump_reader.h"
#include "tools/mbsim/replay/hob_dump_replay.h"
#include "tools/mbsim/report/hob_dump_report.h"
#include "tools/mbsim/report/report_common.h"

namespace mbsim {

namespace {

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes, const char* what) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Stream errors stick, so one check after close() covers opening, writing and the final flush.
  if (!out) {
    throw HobDumpError(path + ": cannot write the " + std::string(what));
  }
}

void WriteOutputs(const HobsOptions& options, const DumpReplay& replay) {
  if (!options.json_path.empty()) {
    // A file name need not be UTF-8: the report keeps what it can of it.
    const std::string text =
        DumpReportJson(replay).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    WriteBytes(options.json_path, {text.begin(), text.end()}, "JSON report");
  }
  // An export that rejects its banks throws invalid_argument, which is rethrown as HobDumpError so
  // that RunHobs can report it. The JSON report is written before this point and stays on disk
  // when an export fails.
  try {
    if (!options.eventlog_path.empty()) {
      WriteBytes(options.eventlog_path,
                 eventlog::ExportCryptoAgileLog(replay.active_hash_mask, replay.events),
                 "crypto-agile event log");
    }
    if (!options.sha1_log_path.empty()) {
      WriteBytes(options.sha1_log_path, eventlog::ExportSha1Log(replay.sha1_events),
                 "SHA-1 event log");
    }
  } catch (const std::invalid_argument& error) {
    // Uses the last boot, which exists because RunHobs refuses an empty list before replaying.
    throw HobDumpError(replay.boots.back().dump.Where() +
                       ": the event log cannot be exported with the banks of ActiveHashMask " +
                       BankList(replay.active_hash_mask) + ": " + error.what());
  }
}

} // namespace

int RunHobs(const HobsOptions& options, std::ostream& out, std::ostream& err) {
  try {
    std::vector<DumpBoot> boots;
    for (const std::string& path : options.dump_paths) {
      std::vector<DumpBoot> file = ReadHobDumpFile(path);
      boots.insert(boots.end(), std::make_move_iterator(file.begin()),
                   std::make_move_iterator(file.end()));
    }
    if (boots.empty()) {
      throw HobDumpError("no HOB-list dump given");
    }
    const DumpReplay replay = ReplayDump(std::move(boots));
    PrintDumpReport(out, replay);
    // Written before the outcome is judged, so the files exist even when the result is a mismatch
    // or lacks PCR values.
    WriteOutputs(options, replay);
    // Only Compared goes on to the verdict. With no TPM measured or a failed TPM there is nothing
    // to compare, which counts as success; missing PCR values count as bad input.
    switch (replay.outcome) {
    case DumpOutcome::NoTpmMeasured:
    case DumpOutcome::TpmFailed:
      return kExitMatches;
    case DumpOutcome::NoPcrValues:
      err << "mbsim hobs: " << replay.boots.back().dump.Where()
          << ": the last boot records no PCR values (\"mb: pcr\" lines) to replay the log "
             "against\n";
      return kExitBadInput;
    case DumpOutcome::Compared:
      break;
    }
    return replay.verdict.matches ? kExitMatches : kExitMismatch;
  } catch (const HobDumpError& error) {
    err << "mbsim hobs: " << error.what() << "\n";
  }
  // Reached only after a HobDumpError has been printed.
  return kExitBadInput;
}

} // namespace mbsim
