/*
 * Wraps events as pointer-and-length records for the writer, without copying digests or data.
 */
#include "sim/eventlog/record_view.h"

namespace eventlog {

Event2Record::Event2Record(const Event& event) {
  for (const TaggedDigest& digest : event.digests) {
    digests.push_back(
        {digest.algorithm, digest.digest.data(), static_cast<uint32_t>(digest.digest.size())});
  }
  // Filled in only after the last push_back, which could move the array that digests.data() points
  // to; a copied object would still point into the original's vector.
  record = {event.pcr,         event.type,
            digests.data(),    static_cast<uint32_t>(digests.size()),
            event.data.data(), static_cast<uint32_t>(event.data.size())};
}

formats::PcrEvent Sha1Record(const Sha1Event& event) {
  return {event.pcr, event.type, event.digest.data(), event.data.data(),
          static_cast<uint32_t>(event.data.size())};
}

} // namespace eventlog
