/*
 * Parses the event records in a dumped boot's HOB list and derives whether they continue the
 * previous boot's log. A boot without a HOB list gives an empty log that continues nothing.
 */
#include "tools/mbsim/replay/boot_log.h"

#include <span>

#include "pi/guids.h"
#include "sim/eventlog/eventlog_error.h"
#include "sim/eventlog/hob_records.h"

namespace mbsim {

namespace {

std::vector<std::span<const uint8_t>> Spans(const std::vector<std::vector<uint8_t>>& data) {
  return {data.begin(), data.end()};
}

} // namespace

BootLog ReadBootLog(const DumpedBoot& boot) {
  BootLog log;
  if (!boot.hob_list) {
    return log;
  }
  try {
    log.events = eventlog::ParseAgileRecords(Spans(boot.GuidHobData(pi::guids::EventLogAgileHob)));
    log.sha1_events =
        eventlog::ParseSha1Records(Spans(boot.GuidHobData(pi::guids::EventLogSha1Hob)));
  } catch (const eventlog::EventLogError& error) {
    // Rethrown so that the error points to the HOB list's line in the dump.
    throw boot.ErrorAt(boot.hob_list->line, error.what());
  }
  log.tpm_failed = !boot.GuidHobData(pi::guids::TpmFailureHob).empty();
  log.continues_log = boot.S3Resume() && log.events.empty() && log.sha1_events.empty();
  return log;
}

} // namespace mbsim
