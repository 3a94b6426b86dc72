// The event log in the formats the next boot phase hands on: the TCG PC Client crypto-agile log
// (a TCG_PCR_EVENT carrying "Spec ID Event03", then TCG_PCR_EVENT2 records) and the SHA-1 log,
// written by the freestanding writer the QEMU ROM uses too (formats/event_log_writer.h).
#pragma once

#include <cstdint>
#include <span>

#include "sim/eventlog/event.h"

namespace eventlog {

// The first event of a crypto-agile log: PCR 0, EV_NO_ACTION, a zero SHA-1 digest and the
// "Spec ID Event03" structure listing the banks of bank_mask (ActiveHashMask) in bank-bit order.
Sha1Event BuildSpecIdHeader(uint32_t bank_mask);

// Throws std::invalid_argument, naming the event, when it carries a digest of a bank outside
// bank_mask or of the wrong size: such a log would be unreadable.
Bytes ExportCryptoAgileLog(uint32_t bank_mask, std::span<const Event> events);

Bytes ExportSha1Log(std::span<const Sha1Event> events);

} // namespace eventlog
