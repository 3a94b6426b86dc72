#pragma once

// What stops the hand-off to Linux, kept until the ROM prints it as
// "qemurom: error SUBJECT[ INDEX]: WHAT[ NAME][ 0xVALUE]" and ends the run with a platform error.

#include <stdint.h>

namespace qemu {

struct HandoffError {
  static constexpr uint32_t NameCapacity = 56;

  const char* Subject = nullptr; // what is refused: "kernel", "etc/table-loader command", ...
  const char* What = nullptr;    // null: nothing is wrong
  uint32_t Index = 0;
  bool HasIndex = false;
  char Name[NameCapacity + 1] = {};
  uint64_t Value = 0;
  bool HasValue = false;

  constexpr explicit operator bool() const { return What != nullptr; }

  HandoffError& At(uint32_t index);
  // Keeps at most NameCapacity characters of name, up to its NUL.
  HandoffError& Named(const char* name);
  HandoffError& WithValue(uint64_t value);
};

HandoffError Refusal(const char* subject, const char* what);

[[noreturn]] void RefuseHandoff(const HandoffError& error);

} // namespace qemu
