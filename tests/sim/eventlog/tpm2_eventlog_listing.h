// The events of tpm2_eventlog's YAML listing (tpm2-tools), for comparison with what was exported.
#pragma once

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace eventlog_test {

struct ListedEvent {
  uint32_t pcr = 0;
  std::string type;
  std::vector<std::pair<std::string, std::string>> digests; // algorithm name, hex
  // Digests compare in order, so two events with the same digests in a different bank order are
  // unequal.
  bool operator==(const ListedEvent&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ListedEvent& event) {
  out << "{PCR " << event.pcr << " " << event.type;
  for (const auto& [algorithm, digest] : event.digests) {
    out << " " << algorithm << ":" << digest;
  }
  return out << "}";
}

// Returns the text after key without its leading spaces or enclosing quotes: for "EventNum:" the
// line "- EventNum: 0" gives 0. The key must occur in the line, because find's npos would wrap
// round to a wrong offset.
inline std::string ListingValueAfter(const std::string& line, const std::string& key) {
  std::string value = line.substr(line.find(key) + key.size());
  value.erase(0, value.find_first_not_of(' '));
  if (value.size() >= 2 && value.front() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// The events after the Spec ID Event03 header (EventNum 0).
inline std::vector<ListedEvent> ParseTpm2EventlogListing(const std::string& yaml) {
  std::vector<ListedEvent> events;
  std::istringstream lines(yaml);
  std::string line;
  std::string algorithm;
  bool in_event = false;
  while (std::getline(lines, line)) {
    if (line.starts_with("- EventNum: ")) {
      // For event 0 this turns in_event off, so the header's own fields are skipped until the next
      // EventNum line.
      in_event = ListingValueAfter(line, "EventNum:") != "0";
      if (in_event) {
        events.emplace_back();
      }
      // Without this, a Digest line ahead of the new event's first AlgorithmId would be filed
      // under the previous event's last algorithm.
      algorithm.clear();
    } else if (!in_event) {
      continue;
    } else if (line.starts_with("  PCRIndex: ")) {
      events.back().pcr = static_cast<uint32_t>(std::stoul(ListingValueAfter(line, "PCRIndex:")));
    } else if (line.starts_with("  EventType: ")) {
      events.back().type = ListingValueAfter(line, "EventType:");
    } else if (line.find("- AlgorithmId: ") != std::string::npos) {
      algorithm = ListingValueAfter(line, "AlgorithmId:");
    } else if (line.starts_with("    Digest: ") && !algorithm.empty()) {
      // Pairs the digest with the latest AlgorithmId line, so the listing must name the algorithm
      // before its digest.
      events.back().digests.emplace_back(algorithm, ListingValueAfter(line, "Digest:"));
    }
  }
  return events;
}

} // namespace eventlog_test
