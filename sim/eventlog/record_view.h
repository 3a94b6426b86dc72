// The library's events as the records of the freestanding log writer (formats/event_log_writer.h)
// take them: views of the events' digests and data, valid while the events live.
#pragma once

#include <vector>

#include "formats/event_log_writer.h"
#include "sim/eventlog/event.h"

namespace eventlog {

struct Event2Record {
  explicit Event2Record(const Event& event);
  Event2Record(const Event2Record&) = delete;
  Event2Record& operator=(const Event2Record&) = delete;

  std::vector<formats::TaggedDigest> digests;
  formats::PcrEvent2 record;
};

formats::PcrEvent Sha1Record(const Sha1Event& event);

} // namespace eventlog
