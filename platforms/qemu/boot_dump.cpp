/*
 * Writes the state of the boot to the debug console as lines of text. PrintBootState prints its
 * four parts in a fixed order, taking the status codes and the HOB list from the object
 * TheFoundation() returns.
 */
#include "platforms/qemu/boot_dump.h"

#include "platforms/qemu/config/token_store.h"
#include "platforms/qemu/debug_console.h"
#include "platforms/qemu/dispatch/dispatcher.h"
#include "platforms/qemu/foundation/pei_services.h"

namespace qemu {
namespace {

constexpr uint32_t HobBytesPerLine = 32;

void PrintStatusCodes() {
  for (const ReportedStatusCode& code : TheFoundation().StatusCodes) {
    console::Text("mb: statuscode type ");
    console::Hex(code.Type);
    console::Text(" value ");
    console::Hex(code.Value);
    console::Text(" instance ");
    console::Hex(code.Instance);
    console::Char('\n');
  }
}

void PrintHobList() {
  const foundation::HobBuilder& hobs = TheFoundation().Core.Hobs();
  const auto* bytes = reinterpret_cast<const uint8_t*>(hobs.Phit());
  uint32_t length = hobs.Length();
  console::Text("mb: hoblist ");
  // This cast compiles only where pointers are 32 bits wide. HOBs such as the PHIT hold absolute
  // addresses, which a reader of the dump can relate to offsets through this base.
  console::Hex(reinterpret_cast<uint32_t>(bytes));
  console::Char(' ');
  console::Dec(length);
  console::Char('\n');
  for (uint32_t offset = 0; offset < length; offset += HobBytesPerLine) {
    // The last line takes what is left, so nothing past the list is read: 72 bytes give lines of
    // 32, 32 and 8.
    uint32_t n = length - offset < HobBytesPerLine ? length - offset : HobBytesPerLine;
    console::Text("mb: hob ");
    console::Hex(offset);
    console::Char(' ');
    console::HexBytes(bytes + offset, n);
    console::Char('\n');
  }
}

} // namespace

void PrintBootLine(uint32_t boot, pi::BootMode mode) {
  console::Text("mb: boot ");
  console::Dec(boot);
  console::Text(" bootmode ");
  console::Hex(mode);
  console::Char('\n');
}

void PrintBootState() {
  PrintDispatches();
  PrintStatusCodes();
  PrintTokens();
  PrintHobList();
}

void PrintEndLine(uint32_t code) {
  console::Text("mb: end ");
  console::Hex(code);
  console::Char('\n');
}

} // namespace qemu
