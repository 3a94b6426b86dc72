/*
 * Reads and writes the numeric members of TokenValues by token number. Both public functions go
 * through the one switch in Field, which yields a pointer of the member's width, so a case added
 * there serves reading and writing alike. The template takes const or mutable values, and the
 * pointers it returns follow that constness.
 */
#include "sim/board/token_values.h"

#include <stdexcept>
#include <string>

namespace sim {

namespace {

// The field of a numeric token; a U8 token's field is a byte.
template <typename Values> auto Field(Values& values, const pi::tokens::ConfigToken& token) {
  using U32 = std::conditional_t<std::is_const_v<Values>, const uint32_t*, uint32_t*>;
  using U8 = std::conditional_t<std::is_const_v<Values>, const uint8_t*, uint8_t*>;
  // Each case sets one pointer and leaves the other null; callers test u32 first and otherwise
  // dereference u8 unchecked.
  struct Slot {
    U32 u32 = nullptr;
    U8 u8 = nullptr;
  };
  switch (token.Number) {
  case pi::tokens::RegisteredHashBitmap.Number:
    return Slot{&values.registered_hash_bitmap, nullptr};
  case pi::tokens::ActiveHashMask.Number:
    return Slot{&values.active_hash_mask, nullptr};
  case pi::tokens::StartupPolicy.Number:
    return Slot{nullptr, &values.startup_policy};
  case pi::tokens::ScrtmPolicy.Number:
    return Slot{nullptr, &values.scrtm_policy};
  case pi::tokens::SelfTestPolicy.Number:
    return Slot{nullptr, &values.self_test_policy};
  case pi::tokens::TpmInterfaceType.Number:
    return Slot{nullptr, &values.tpm_interface_type};
  case pi::tokens::CrbSkipIdle.Number:
    return Slot{nullptr, &values.crb_skip_idle};
  default:
    throw std::invalid_argument("token " + std::to_string(token.Number) + " has no numeric value");
  }
}

} // namespace

uint32_t NumericToken(const TokenValues& values, const pi::tokens::ConfigToken& token) {
  const auto slot = Field(values, token);
  return slot.u32 != nullptr ? *slot.u32 : *slot.u8;
}

void SetNumericToken(TokenValues& values, const pi::tokens::ConfigToken& token, uint32_t value) {
  const auto slot = Field(values, token);
  // A byte token keeps the low eight bits: 0x1FF is stored as 0xFF.
  if (slot.u32 != nullptr) {
    *slot.u32 = value;
  } else {
    *slot.u8 = static_cast<uint8_t>(value);
  }
}

} // namespace sim
