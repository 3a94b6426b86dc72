// The module's event log as it leaves it: the data of its EventLogAgileHob and EventLogSha1Hob
// HOBs, one record per HOB, in HOB order. A HOB may be longer than its record (rounded lengths,
// digests filtered out by ActiveHashMask), so each record's length comes from the record itself.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/eventlog/event.h"

namespace eventlog {

// Throws EventLogError naming the HOB by its place among the HOBs given, counted from 0
// ("EventLogAgileHob 2"), and the offset in its data.
std::vector<Event> ParseAgileRecords(std::span<const std::span<const uint8_t>> hob_data);
std::vector<Sha1Event> ParseSha1Records(std::span<const std::span<const uint8_t>> hob_data);

} // namespace eventlog
