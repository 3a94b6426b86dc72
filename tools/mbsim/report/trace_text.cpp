/*
 * Formats register accesses as aligned text lines, in the order of the trace, turning tick counts
 * into microseconds.
 */
#include "tools/mbsim/report/trace_text.h"

#include <cstdio>

namespace mbsim {

void WriteTrace(std::ostream& out, const std::vector<sim::Access>& trace, uint64_t tsc_hz) {
  // Indexed by the numeric value of the access kind, so the order must follow that enumeration and
  // a new kind needs a name here.
  static const char* const kKinds[] = {"mem", "io", "msr", "cpuid"};
  char line[160];
  for (const sim::Access& access : trace) {
    // At 2,000,000,000 Hz, 5000 ticks give 2.5 us; tsc_hz must not be 0.
    const double us = static_cast<double>(access.ticks) * 1e6 / static_cast<double>(tsc_hz);
    // The value gets two digits per byte of width, so a 4-byte access shows 8.
    std::snprintf(line, sizeof(line), "%14.3f us  %-5s 0x%08llX %u %s 0x%0*llX%s\n", us,
                  kKinds[static_cast<unsigned>(access.kind)],
                  static_cast<unsigned long long>(access.address), access.width,
                  access.direction == sim::Direction::Read ? "R" : "W",
                  static_cast<int>(access.width * 2), static_cast<unsigned long long>(access.value),
                  access.unclaimed ? "  (unclaimed)" : "");
    out << line;
  }
}

} // namespace mbsim
