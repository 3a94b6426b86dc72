// What one dumped boot tells the event log: the module's records in its HOB list, whether it
// left TpmFailureHob, and whether its records continue the log of the boot before it.
//
// The one rule for continuing a log across an S3 resume is the module's own outcome, which a dump
// carries as well as a simulated run: on an S3 resume the module logs nothing unless
// TPM2_Startup(TPM_SU_STATE) failed and it fell back to TPM_SU_CLEAR, which it marks with its
// error separators. So a resume without records kept the TPM's state, and the log of the boot
// before; every other boot starts the log afresh.
#pragma once

#include <vector>

#include "sim/eventlog/event.h"
#include "tools/mbsim/dump/hob_dump.h"

namespace mbsim {

struct BootLog {
  std::vector<eventlog::Event> events;          // the EventLogAgileHob records, in HOB order
  std::vector<eventlog::Sha1Event> sha1_events; // the EventLogSha1Hob records, in HOB order
  bool tpm_failed = false;                      // TpmFailureHob is in the list
  bool continues_log = false;                   // an S3 resume that kept the TPM's state
};

// Throws an mbsim::Error at the line of the boot's HOB list for a record that cannot be read.
BootLog ReadBootLog(const DumpedBoot& boot);

} // namespace mbsim
