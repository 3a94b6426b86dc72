#pragma once

// The PEIM dispatcher: runs the volume's PEIMs in place as their dependency expressions allow,
// and, after permanent memory is announced, runs those that registered for shadowing again from a
// relocated copy in memory. The stack is painted before each dispatch to measure its high-water
// mark.

#include "pi/base.h"

namespace qemu {

enum class DispatchPlace : uint8_t { InPlace, Memory };

struct DispatchRecord {
  const char* Name;
  DispatchPlace Place;
  pi::Status Status;
  uint32_t StackBytes;
};

// Finds the volume's PEIMs and dispatches them in place.
void DispatchInPlace();
// Dispatches, from memory, every PEIM that registered for shadowing.
void DispatchFromMemory();

// Prints "mb: dispatch <name> <inplace|memory> status <hex> stack <dec>" for every dispatch.
void PrintDispatches();

} // namespace qemu
