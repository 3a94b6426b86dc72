#pragma once

// The configuration tokens the measured-boot module reads and writes: number, store, width, and
// the values with a fixed meaning.

#include <stdint.h>

namespace pi::tokens {

enum class TokenStore : uint8_t {
  TokenPcdPpi,        // local token number alone
  SecurityTokenSpace, // EFI_PEI_PCD_PPI under SecurityTokenSpaceGuid
};

// Each width's value is the byte size of the token's value (for GuidPointer, of the GUID the
// token points to).
enum class TokenWidth : uint8_t {
  U8 = 1,
  U32 = 4,
  GuidPointer = 16,
};

struct ConfigToken {
  uint32_t Number;
  TokenStore Store;
  TokenWidth Width;
};

// Bank mask of the hash instances the module registered in its current run.
inline constexpr ConfigToken RegisteredHashBitmap{461, TokenStore::TokenPcdPpi, TokenWidth::U32};
// Bank mask the module hashes, extends and logs; 0 until chosen.
inline constexpr ConfigToken ActiveHashMask{464, TokenStore::TokenPcdPpi, TokenWidth::U32};
// PolicyEnabled: the module sends TPM2_Startup.
inline constexpr ConfigToken StartupPolicy{465, TokenStore::TokenPcdPpi, TokenWidth::U8};
// Cleared to 0 once the Boot Guard S-CRTM version event is logged.
inline constexpr ConfigToken ScrtmPolicy{467, TokenStore::TokenPcdPpi, TokenWidth::U8};
// PolicyEnabled: the module sends TPM2_SelfTest (never on S3 resume).
inline constexpr ConfigToken SelfTestPolicy{468, TokenStore::TokenPcdPpi, TokenWidth::U8};
// guids::TpmInstanceNone, guids::TpmInstanceTpm12, or any other GUID for a TPM 2.0.
inline constexpr ConfigToken TpmDeviceInstance{0x1000F, TokenStore::SecurityTokenSpace,
                                               TokenWidth::GuidPointer};
// One of the TpmInterface values below.
inline constexpr ConfigToken TpmInterfaceType{0x1001E, TokenStore::SecurityTokenSpace,
                                              TokenWidth::U8};
// CrbIdleRequired, CrbSkipIdleUndetermined, or any other value to skip the idle state.
inline constexpr ConfigToken CrbSkipIdle{0x1001F, TokenStore::SecurityTokenSpace, TokenWidth::U8};

inline constexpr ConfigToken AllTokens[] = {
    RegisteredHashBitmap, ActiveHashMask,    StartupPolicy,    ScrtmPolicy,
    SelfTestPolicy,       TpmDeviceInstance, TpmInterfaceType, CrbSkipIdle,
};

inline constexpr uint8_t PolicyEnabled = 1;

inline constexpr uint8_t TpmInterfaceTis = 0;
inline constexpr uint8_t TpmInterfaceFifo = 1;
inline constexpr uint8_t TpmInterfaceCrb = 2;
inline constexpr uint8_t TpmInterfaceNone = 3;
inline constexpr uint8_t TpmInterfaceNotDetected = 0xFF;

inline constexpr uint8_t CrbIdleRequired = 0;
inline constexpr uint8_t CrbSkipIdleUndetermined = 0xFF;

} // namespace pi::tokens
