// Which events of the log feed a PCR of a bank: those that extend it with a digest of that bank,
// and the StartupLocality event that sets PCR 0's starting value. A PCR that does not replay is
// reported with them, so a reader sees where to look.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/eventlog/event.h"

namespace mbsim {

// The events' numbers as the event table shows them, from 1.
std::vector<size_t> EventsFeeding(std::span<const eventlog::Event> events, uint16_t algorithm,
                                  uint32_t pcr);
// "1 EV_NO_ACTION, 2 EV_S_CRTM_VERSION", or "none".
std::string DescribeEvents(std::span<const eventlog::Event> events,
                           const std::vector<size_t>& numbers);

} // namespace mbsim
