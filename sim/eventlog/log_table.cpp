/*
 * Prints events and PCR values as aligned text. The heading, the Spec ID line and the event lines
 * share one helper for their left columns, so they stay aligned with each other; digests and data
 * follow at free width.
 */
#include "sim/eventlog/log_table.h"

#include <iomanip>

#include "sim/eventlog/algorithms.h"
#include "sim/eventlog/decode.h"

namespace eventlog {
namespace {

// With the two spaces after the PCR, the left part takes 4 + 4 + 2 + 31 = 41 columns; a longer
// type name pushes the rest of its line right.
constexpr int kIndexWidth = 4;
constexpr int kPcrWidth = 4;
constexpr int kTypeWidth = 31;

void PrintLineStart(std::ostream& out, const std::string& index, const std::string& pcr,
                    const std::string& type) {
  // setw holds for one item only, while left and right persist in the stream, so both are set
  // again on each line.
  out << std::right << std::setw(kIndexWidth) << index << std::setw(kPcrWidth) << pcr << "  "
      << std::left << std::setw(kTypeWidth) << type;
}

} // namespace

void PrintEventTable(std::ostream& out, std::span<const Event> events, const SpecIdEvent* spec_id) {
  PrintLineStart(out, "#", "PCR", "type");
  out << "digests  data\n";
  if (spec_id != nullptr) {
    PrintLineStart(out, "0", "0", EventTypeName(pi::EV_NO_ACTION));
    out << DescribeSpecIdEvent(*spec_id) << "\n";
  }
  for (size_t i = 0; i < events.size(); ++i) {
    const Event& event = events[i];
    PrintLineStart(out, std::to_string(i + 1), std::to_string(event.pcr),
                   EventTypeName(event.type));
    for (const TaggedDigest& digest : event.digests) {
      out << AlgorithmName(digest.algorithm) << ":" << ShortHex(digest.digest) << " ";
    }
    out << " " << DescribeEventData(event) << "\n";
  }
}

void PrintPcrTable(std::ostream& out, const PcrValues& pcrs) {
  // The maps are ordered, so lines come out by ascending algorithm id, then by PCR.
  for (const auto& [algorithm, values] : pcrs) {
    for (const auto& [index, value] : values) {
      out << "  " << std::left << std::setw(8) << AlgorithmName(algorithm) << std::right
          << std::setw(3) << index << "  " << HexString(value) << "\n";
    }
  }
}

} // namespace eventlog
