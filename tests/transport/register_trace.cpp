/*
 * Compares the register accesses a simulated machine recorded with those a test expects. The
 * machine's trace is first reduced to the memory accesses in one address window, and both the
 * comparison and the count work on that reduced list. A mismatch comes back as a gtest failure
 * that describes the access in words.
 */
#include "register_trace.h"

#include <sstream>

namespace {

std::string Describe(uint64_t address, unsigned width, sim::Direction direction,
                     std::optional<uint64_t> value) {
  std::ostringstream text;
  // The width is in bytes, so 4 prints as 32-bit. It is written before std::hex, which stays in
  // force for the address and the value.
  text << (direction == sim::Direction::Read ? "read " : "write ") << width * 8 << "-bit 0x"
       << std::hex << address << " = ";
  if (value) {
    text << "0x" << *value;
  } else {
    text << "any";
  }
  return text.str();
}

} // namespace

std::vector<sim::Access> WindowTrace(const sim::Machine& machine) {
  std::vector<sim::Access> window;
  for (const sim::Access& access : machine.Trace()) {
    // The window is 4 KiB with its end excluded: 0xFED40FFF is in, 0xFED41000 is not.
    if (access.kind == sim::AccessKind::Memory && access.address >= 0xFED40000 &&
        access.address < 0xFED41000) {
      window.push_back(access);
    }
  }
  return window;
}

::testing::AssertionResult TraceMatches(const sim::Machine& machine,
                                        const ExpectedTrace& expected) {
  const std::vector<sim::Access> actual = WindowTrace(machine);
  const std::vector<ExpectedAccess>& wanted = expected.Accesses();
  // The shared length is compared first, so a wrong access is reported by its index even when the
  // counts differ too.
  const size_t common = std::min(actual.size(), wanted.size());
  for (size_t i = 0; i < common; ++i) {
    const sim::Access& a = actual[i];
    const ExpectedAccess& e = wanted[i];
    if (a.address != e.address || a.width != e.width || a.direction != e.direction ||
        (e.value && a.value != *e.value)) {
      return ::testing::AssertionFailure()
             << "access " << i << ": expected "
             << Describe(e.address, e.width, e.direction, e.value) << ", got "
             << Describe(a.address, a.width, a.direction, a.value);
    }
  }
  if (actual.size() != wanted.size()) {
    auto failure = ::testing::AssertionFailure();
    failure << "expected " << wanted.size() << " accesses, got " << actual.size();
    // With 3 accesses expected and 5 recorded, index 3 is the first extra. When accesses are
    // missing there is none to show, and the counts stand alone.
    if (actual.size() > common) {
      const sim::Access& a = actual[common];
      failure << "; first extra: " << Describe(a.address, a.width, a.direction, a.value);
    }
    return failure;
  }
  return ::testing::AssertionSuccess();
}

size_t CountAccesses(const sim::Machine& machine, uint32_t address, sim::Direction direction) {
  size_t count = 0;
  for (const sim::Access& access : WindowTrace(machine)) {
    count += access.address == address && access.direction == direction ? 1 : 0;
  }
  return count;
}
