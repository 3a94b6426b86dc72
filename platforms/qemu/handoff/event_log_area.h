#pragma once

// The event log the next boot phase hands the operating system: the TCG crypto-agile log of the
// module's EventLogAgileHob records, written as mbsim exports a dump's log (the Spec ID event
// with the banks of ActiveHashMask, then one record per HOB in HOB order, each record's length
// read from the record itself) by the same writer, formats/event_log_writer.h.

#include <stddef.h>
#include <stdint.h>

#include "pi/tpm_algorithms.h"
#include "platforms/qemu/handoff/handoff_error.h"

namespace qemu {

// The bytes the log leaves zero at the end of its area, so that a reader sees where it ends.
inline constexpr uint32_t LogAreaEndMarkerSize = 12;

// Writes the log into area and zeroes the rest of it; refuses a HOB list or record that does
// not read and a log longer than areaSize - LogAreaEndMarkerSize. logSize is the log's length.
HandoffError WriteEventLogArea(const void* hobList, size_t hobListSize, pi::BankMask banks,
                               uint8_t* area, uint32_t areaSize, uint32_t& logSize);

} // namespace qemu
