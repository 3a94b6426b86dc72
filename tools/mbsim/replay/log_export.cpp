/*
 * Turns the records gathered by a boot replay into bytes, one function per log format. Each works
 * from its own record list in the replay, and only the crypto-agile one depends on the active bank
 * mask.
 */
#include "tools/mbsim/replay/log_export.h"

#include <stdexcept>

#include "sim/eventlog/log_writer.h"
#include "tools/mbsim/replay/bank_list.h"

namespace mbsim {

std::vector<uint8_t> CryptoAgileLog(const LogReplay& replay) {
  try {
    return eventlog::ExportCryptoAgileLog(replay.active_hash_mask, replay.events);
  } catch (const std::invalid_argument& error) {
    // The exporter's exception carries no dump position, so the message is raised again at the
    // last boot, the one whose tokens are searched for the mask.
    const DumpedBoot& last = replay.boots.back();
    throw last.ErrorAt(last.line, "the event log cannot be exported with the banks of "
                                  "ActiveHashMask " +
                                      BankList(replay.active_hash_mask) + ": " + error.what());
  }
}

std::vector<uint8_t> Sha1Log(const LogReplay& replay) {
  return eventlog::ExportSha1Log(replay.sha1_events);
}

} // namespace mbsim
