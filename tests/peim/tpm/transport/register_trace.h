// Expected register traces of the TPM window, written compactly ({address, width, direction,
// value} with a repeat count) and compared access by access with the machine's trace.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/machine.h"

struct ExpectedAccess {
  uint32_t address;
  unsigned width;
  sim::Direction direction;
  std::optional<uint64_t> value; // none: any value
  uint32_t count;                // consecutive repeats
};

class ExpectedTrace {
public:
  ExpectedTrace& R8(uint32_t address, std::optional<uint64_t> value, uint32_t count = 1) {
    return Add(address, 1, sim::Direction::Read, value, count);
  }
  ExpectedTrace& R32(uint32_t address, std::optional<uint64_t> value, uint32_t count = 1) {
    return Add(address, 4, sim::Direction::Read, value, count);
  }
  ExpectedTrace& W8(uint32_t address, uint64_t value) {
    return Add(address, 1, sim::Direction::Write, value, 1);
  }
  ExpectedTrace& W32(uint32_t address, uint64_t value) {
    return Add(address, 4, sim::Direction::Write, value, 1);
  }
  // One byte access per byte, all at address or at ascending addresses from it.
  ExpectedTrace& Bytes(uint32_t address, sim::Direction direction, std::span<const uint8_t> bytes,
                       bool ascending) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      Add(address + (ascending ? static_cast<uint32_t>(i) : 0), 1, direction, bytes[i], 1);
    }
    return *this;
  }
  ExpectedTrace& Append(const ExpectedTrace& other) {
    accesses_.insert(accesses_.end(), other.accesses_.begin(), other.accesses_.end());
    return *this;
  }
  const std::vector<ExpectedAccess>& Accesses() const { return accesses_; }

private:
  ExpectedTrace& Add(uint32_t address, unsigned width, sim::Direction direction,
                     std::optional<uint64_t> value, uint32_t count) {
    if (count > 0) {
      accesses_.push_back(ExpectedAccess{address, width, direction, value, count});
    }
    return *this;
  }
  std::vector<ExpectedAccess> accesses_;
};

// The machine's memory accesses inside the TPM window, in order.
std::vector<sim::Access> WindowTrace(const sim::Machine& machine);
::testing::AssertionResult TraceMatches(const sim::Machine& machine, const ExpectedTrace& expected);
// Number of accesses in the window's trace with this address and direction.
size_t CountAccesses(const sim::Machine& machine, uint32_t address, sim::Direction direction);
