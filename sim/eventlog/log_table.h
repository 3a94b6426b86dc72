// Text tables of events and PCR values for mbsim's human output.
#pragma once

#include <ostream>
#include <span>

#include "sim/eventlog/event.h"
#include "sim/eventlog/replay.h"
#include "sim/eventlog/spec_id_event.h"

namespace eventlog {

// One line per event: index, PCR, type, each digest shortened, data decoded. Events count from 1,
// as in the exported log; a crypto-agile log's Spec ID event, when given, is line 0.
void PrintEventTable(std::ostream& out, std::span<const Event> events,
                     const SpecIdEvent* spec_id = nullptr);
// One line per bank and PCR with the full value.
void PrintPcrTable(std::ostream& out, const PcrValues& pcrs);

} // namespace eventlog
