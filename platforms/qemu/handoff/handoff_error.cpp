/*
 * Builds the description of a failed hand-off step and prints it as the run's last message.
 * Refusal starts an error with its two texts, and the chained setters add an index, a name or a
 * value, each of which is printed only when set.
 */
#include "platforms/qemu/handoff/handoff_error.h"

#include "platforms/qemu/debug_console.h"
#include "platforms/qemu/debug_exit.h"

namespace qemu {

HandoffError& HandoffError::At(uint32_t index) {
  Index = index;
  HasIndex = true;
  return *this;
}

HandoffError& HandoffError::Named(const char* name) {
  uint32_t length = 0;
  // A longer name is cut at 56 characters; the array has one more byte, so the terminator fits
  // even then.
  while (length < NameCapacity && name[length] != '\0') {
    Name[length] = name[length];
    ++length;
  }
  Name[length] = '\0';
  return *this;
}

HandoffError& HandoffError::WithValue(uint64_t value) {
  Value = value;
  HasValue = true;
  return *this;
}

// Keeps the two pointers without copying, so the texts must live until the error is printed;
// string literals do.
HandoffError Refusal(const char* subject, const char* what) {
  HandoffError error;
  error.Subject = subject;
  error.What = what;
  return error;
}

void RefuseHandoff(const HandoffError& error) {
  console::Text("qemurom: error ");
  console::Text(error.Subject);
  if (error.HasIndex) {
    console::Char(' ');
    console::Dec(error.Index);
  }
  console::Text(": ");
  console::Text(error.What);
  if (error.Name[0] != '\0') {
    console::Char(' ');
    console::Text(error.Name);
  }
  if (error.HasValue) {
    console::Text(" 0x");
    console::Hex(error.Value);
  }
  console::Char('\n');
  ExitQemu(ExitCode::PlatformError);
}

} // namespace qemu
