// mbsim's one report pipeline, for the boots of HOB-list dumps and for a simulated run alike:
// from dumped-boot records to the event log the TPM's PCRs at the end stand on (since the last
// boot that started the TPM afresh), its banks, its replay, and the verdict beside the PCR values
// of the last boot.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sim/eventlog/event.h"
#include "sim/eventlog/replay.h"
#include "sim/eventlog/tpm_comparison.h"
#include "tools/mbsim/dump/hob_dump.h"
#include "tools/mbsim/replay/boot_log.h"

namespace mbsim {

enum class ReplayOutcome {
  Compared,      // the log's replay beside the last boot's PCR values
  NoTpmMeasured, // nothing logged, and no TPM 2.0 configured or no TPM interface answered
  NoPcrValues,   // the last boot has no PCR values to compare with
};

struct LogReplay {
  std::vector<DumpedBoot> boots;
  std::vector<BootLog> logs; // one per boot
  std::vector<eventlog::Event> events;
  std::vector<eventlog::Sha1Event> sha1_events;
  size_t first_log_boot = 0; // index into boots of the boot the log starts in
  uint32_t active_hash_mask = 0;
  bool mask_from_token = false; // token 464 of the last boot; otherwise the records' banks
  ReplayOutcome outcome = ReplayOutcome::Compared;
  std::string no_tpm_reason; // with NoTpmMeasured
  // The last boot left TpmFailureHob: the verdict never matches, and the records logged before
  // the failure are still compared with the PCR values the boot has.
  bool tpm_failed = false;
  // The compared PCRs as the log replays them; once compared, in the banks the TPM has allocated.
  eventlog::PcrValues replayed;
  // Over every bank of the last boot's PCR values, which are the banks its TPM has allocated.
  eventlog::ReplayVerdict verdict;

  // The last boot's PCR values.
  const eventlog::PcrValues& LastPcrs() const;
  // The verdict leaves nothing to report as wrong: the replay matches, the TPM failed and the
  // report says so, or no TPM was measured.
  bool Accepted() const;
};

// How a simulated run has the last boot's PCR values: read from its TPM, every PCR of every bank
// it has allocated, as a platform prints them; none when it does not answer. A dump carries its
// own.
using LastPcrReader = std::function<eventlog::PcrValues()>;

// Throws an mbsim::Error for an event-log record that cannot be read, naming the boot's HOB list.
LogReplay ReplayBoots(std::vector<DumpedBoot> boots, const LastPcrReader& read_last_pcrs = {});

} // namespace mbsim
