/*
 * Finds which log events account for one PCR in one bank and words them for a report.
 * EventsFeeding returns event numbers counted from 1, and DescribeEvents must be given the same
 * events to turn those numbers back into types.
 */
#include "tools/mbsim/report/pcr_feeds.h"

#include <algorithm>

#include "pi/tcg_event.h"
#include "sim/eventlog/decode.h"

namespace mbsim {

namespace {

bool SetsStartingValue(const eventlog::Event& event) {
  static constexpr std::string_view kStartupLocality = "StartupLocality";
  // The size test has to come first, since std::equal would read past the end of shorter data.
  // Only the leading bytes are compared, so whatever follows the signature is ignored.
  return event.type == pi::EV_NO_ACTION && event.data.size() >= kStartupLocality.size() &&
         std::equal(kStartupLocality.begin(), kStartupLocality.end(), event.data.begin());
}

bool Extends(const eventlog::Event& event, uint16_t algorithm) {
  return event.type != pi::EV_NO_ACTION &&
         std::any_of(event.digests.begin(), event.digests.end(),
                     [&](const eventlog::TaggedDigest& d) { return d.algorithm == algorithm; });
}

} // namespace

std::vector<size_t> EventsFeeding(std::span<const eventlog::Event> events, uint16_t algorithm,
                                  uint32_t pcr) {
  std::vector<size_t> numbers;
  for (size_t i = 0; i < events.size(); ++i) {
    const eventlog::Event& event = events[i];
    // EV_NO_ACTION events extend nothing, but a startup locality changes the value PCR 0 starts
    // from, so it counts there in whichever bank is asked for.
    if (event.pcr == pcr && (Extends(event, algorithm) || (pcr == 0 && SetsStartingValue(event)))) {
      numbers.push_back(i + 1);
    }
  }
  return numbers;
}

std::string DescribeEvents(std::span<const eventlog::Event> events,
                           const std::vector<size_t>& numbers) {
  if (numbers.empty()) {
    return "none";
  }
  std::string text;
  for (const size_t number : numbers) {
    // Undoes the count from 1: number 3 is events[2]. A 0 or a number beyond the span would index
    // outside it.
    const uint32_t type = events[number - 1].type;
    text += (text.empty() ? "" : ", ") + std::to_string(number) + " " +
            eventlog::FindEventTypeName(type).value_or("type " + std::to_string(type));
  }
  return text;
}

} // namespace mbsim
