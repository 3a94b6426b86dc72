// What `mbsim hobs` makes of the boots of HOB-list dumps: each boot's HOBs and the event-log
// records in them, the log the TPM's PCRs at the end stand on (since the last boot that started
// the TPM afresh), its banks, and its replay beside the PCR values of the last boot.
#pragma once

#include <string>
#include <vector>

#include "sim/board/boot_result.h"
#include "sim/eventlog/event.h"
#include "sim/eventlog/replay.h"
#include "sim/eventlog/tpm_comparison.h"
#include "tools/mbsim/dump/hob_dump.h"

namespace mbsim {

struct DumpedBoot {
  DumpBoot dump;
  std::vector<sim::HobRecord> hobs; // the walked HOB list; empty without one
  std::vector<eventlog::Event> events;
  std::vector<eventlog::Sha1Event> sha1_events;
  bool tpm_failed = false;    // TpmFailureHob is in the list
  bool continues_log = false; // an S3 resume that kept the TPM's state

  bool S3Resume() const;
  std::vector<std::vector<uint8_t>> GuidHobData(const pi::Guid& name) const;
};

enum class DumpOutcome {
  Compared,      // the log's replay beside the last boot's PCR values
  NoTpmMeasured, // no TPM 2.0 configured, or no TPM interface answered
  TpmFailed,     // TpmFailureHob in the last boot: the PCRs are not compared
  NoPcrValues,   // the last boot records no PCR values to compare with
};

struct DumpReplay {
  std::vector<DumpedBoot> boots;
  std::vector<eventlog::Event> events;
  std::vector<eventlog::Sha1Event> sha1_events;
  size_t first_log_boot = 0; // index into boots of the boot the log starts in
  uint32_t active_hash_mask = 0;
  bool mask_from_token = false; // token 464 of the last boot; otherwise the records' banks
  DumpOutcome outcome = DumpOutcome::Compared;
  std::string no_tpm_reason;    // with NoTpmMeasured
  eventlog::PcrValues replayed; // the compared PCRs as the log replays them
  eventlog::PcrValues tpm;      // the last boot's PCR values
  eventlog::ReplayVerdict verdict;
};

// Throws an mbsim::Error for a HOB list or an event-log record that cannot be read, naming the
// file and the line of its hoblist line.
DumpReplay ReplayDump(std::vector<DumpBoot> boots);

} // namespace mbsim
