/*
 * Reduces a machine's recorded accesses to the memory accesses in one 4 KiB address window, then
 * copies them, counts them or compares them in order with an expected list. One predicate does the
 * filtering for the three public functions, so traffic elsewhere can neither fail a comparison nor
 * add to a count. The comparison stops at the first difference and puts both accesses in its
 * message.
 */
#include "tests/peim/tpm/transport/register_trace.h"

#include <sstream>

namespace {

std::string Describe(uint64_t address, unsigned width, sim::Direction direction,
                     std::optional<uint64_t> value) {
  std::ostringstream text;
  text << (direction == sim::Direction::Read ? "read " : "write ") << width * 8 << "-bit 0x"
       << std::hex << address << " = ";
  if (value) {
    // std::hex is still in force from the address, so the value is hexadecimal too; the width went
    // out before it, in decimal.
    text << "0x" << *value;
  } else {
    text << "any";
  }
  return text.str();
}

} // namespace

// Half-open range tested on the first byte alone: 0xFED40FFF is inside, 0xFED41000 is not.
static bool InWindow(const sim::Access& access) {
  return access.kind == sim::AccessKind::Memory && access.address >= 0xFED40000 &&
         access.address < 0xFED41000;
}

std::vector<sim::Access> WindowTrace(const sim::Machine& machine) {
  std::vector<sim::Access> window;
  for (const sim::Access& access : machine.Trace()) {
    if (InWindow(access)) {
      window.push_back(access);
    }
  }
  return window;
}

::testing::AssertionResult TraceMatches(const sim::Machine& machine,
                                        const ExpectedTrace& expected) {
  const std::vector<sim::Access>& trace = machine.Trace();
  size_t at = 0;
  size_t index = 0;
  // Each call consumes one window access, so a null result means the trace is used up.
  auto next = [&]() -> const sim::Access* {
    while (at < trace.size() && !InWindow(trace[at])) {
      ++at;
    }
    return at < trace.size() ? &trace[at++] : nullptr;
  };
  // Repeats are expanded: counts of 3 and 1 make 4 wanted accesses.
  size_t wanted = 0;
  for (const ExpectedAccess& e : expected.Accesses()) {
    wanted += e.count;
  }
  for (const ExpectedAccess& e : expected.Accesses()) {
    for (uint32_t repeat = 0; repeat < e.count; ++repeat, ++index) {
      const sim::Access* a = next();
      if (a == nullptr) {
        return ::testing::AssertionFailure() << "expected " << wanted << " accesses, got " << index;
      }
      if (a->address != e.address || a->width != e.width || a->direction != e.direction ||
          (e.value && a->value != *e.value)) {
        return ::testing::AssertionFailure()
               << "access " << index << ": expected "
               << Describe(e.address, e.width, e.direction, e.value) << ", got "
               << Describe(a->address, a->width, a->direction, a->value);
      }
    }
  }
  if (const sim::Access* a = next()) {
    return ::testing::AssertionFailure()
           << "expected " << wanted << " accesses; extra access " << index << ": "
           << Describe(a->address, a->width, a->direction, a->value);
  }
  return ::testing::AssertionSuccess();
}

size_t CountAccesses(const sim::Machine& machine, uint32_t address, sim::Direction direction) {
  size_t count = 0;
  for (const sim::Access& access : machine.Trace()) {
    count += InWindow(access) && access.address == address && access.direction == direction;
  }
  return count;
}
