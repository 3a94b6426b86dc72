/*
 * Converts status codes between a dump's 32-bit or 64-bit form and pi::Status, carrying the two
 * top bits across separately from the code.
 */
#include "tools/mbsim/app/hob_dump.h"

namespace mbsim {

namespace {

constexpr uint64_t kLow30Bits = 0x3FFFFFFF;

} // namespace

std::string DumpBoot::Where() const {
  return file + " line " + std::to_string(line);
}

std::optional<pi::Status> StatusFromDump(uint64_t value) {
  // The value alone decides the width: 0x8000000E and 0x800000000000000E both give code 0xE with
  // ErrorBit set. A wide value whose code needs more than 30 bits gives nullopt.
  const bool wide = value > 0xFFFFFFFFu;
  const unsigned top = wide ? 62 : 30;
  const uint64_t code = value & (wide ? ~(uint64_t{3} << 62) : kLow30Bits);
  if (code > kLow30Bits) {
    return std::nullopt;
  }
  pi::Status status = static_cast<pi::Status>(code);
  if ((value >> (top + 1)) & 1) {
    status |= pi::ErrorBit;
  }
  if ((value >> top) & 1) {
    status |= pi::ErrorBit >> 1;
  }
  return status;
}

uint32_t StatusToDump(pi::Status status) {
  uint32_t value = static_cast<uint32_t>(status & kLow30Bits);
  if (status & pi::ErrorBit) {
    value |= 0x80000000u;
  }
  if (status & (pi::ErrorBit >> 1)) {
    value |= 0x40000000u;
  }
  return value;
}

} // namespace mbsim
