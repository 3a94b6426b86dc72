/*
 * Turns the data of each HOB into one event, in the order given, using the same record readers as
 * the exported log. The first HOB that cannot be read ends the whole parse with an exception.
 */
#include "sim/eventlog/hob_records.h"

#include <string>

#include "sim/eventlog/algorithms.h"
#include "sim/eventlog/record_format.h"

namespace eventlog {
namespace {

// HOBs bring no Spec ID event to declare digest sizes, so the built-in algorithm table supplies
// them.
std::vector<AlgorithmSize> KnownDigestSizes() {
  std::vector<AlgorithmSize> sizes;
  for (const pi::HashAlgorithm& algorithm : pi::HashAlgorithms) {
    sizes.push_back({algorithm.AlgorithmId, algorithm.DigestSize});
  }
  return sizes;
}

} // namespace

std::vector<Event> ParseAgileRecords(std::span<const std::span<const uint8_t>> hob_data) {
  const std::vector<AlgorithmSize> sizes = KnownDigestSizes();
  std::vector<Event> events;
  for (size_t i = 0; i < hob_data.size(); ++i) {
    // A new reader per HOB; nothing checks for its end afterwards, so bytes beyond the record are
    // ignored.
    ByteReader reader(hob_data[i], "EventLogAgileHob " + std::to_string(i));
    events.push_back(ReadEvent2(reader, sizes));
  }
  return events;
}

std::vector<Sha1Event> ParseSha1Records(std::span<const std::span<const uint8_t>> hob_data) {
  std::vector<Sha1Event> events;
  for (size_t i = 0; i < hob_data.size(); ++i) {
    ByteReader reader(hob_data[i], "EventLogSha1Hob " + std::to_string(i));
    events.push_back(ReadSha1Event(reader));
  }
  return events;
}

} // namespace eventlog
