// The configuration tokens of a simulated platform as plain values: what a board starts with and
// what a boot leaves. Defaults come from the token table; NumericToken is the one place that ties
// a table row to its field.
#pragma once

#include <cstdint>
#include <optional>

#include "pi/base.h"
#include "pi/config_tokens.h"

namespace sim {

struct TokenValues {
  uint32_t registered_hash_bitmap = pi::tokens::RegisteredHashBitmap.Default;
  uint32_t active_hash_mask = pi::tokens::ActiveHashMask.Default;
  uint8_t startup_policy = pi::tokens::StartupPolicy.Default;
  uint8_t scrtm_policy = pi::tokens::ScrtmPolicy.Default;
  uint8_t self_test_policy = pi::tokens::SelfTestPolicy.Default;
  // None: the store has no TpmDeviceInstance (GetPtr answers null).
  std::optional<pi::Guid> tpm_device_instance = pi::tokens::DefaultTpmDeviceInstance;
  uint8_t tpm_interface_type = pi::tokens::TpmInterfaceType.Default;
  uint8_t crb_skip_idle = pi::tokens::CrbSkipIdle.Default;
};

// The value of a numeric token (any width but GuidPointer); std::invalid_argument for another.
uint32_t NumericToken(const TokenValues& values, const pi::tokens::ConfigToken& token);
// Sets a numeric token, truncated to its width.
void SetNumericToken(TokenValues& values, const pi::tokens::ConfigToken& token, uint32_t value);

} // namespace sim
