#pragma once

// The configuration tokens the measured-boot module reads and writes, as one table that every
// platform, report and scenario reader takes them from, and the values with a fixed meaning.

#include <stdint.h>

#include "pi/base.h"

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

// One row of the token table: how the module reaches the token (number, store, width), the value
// a platform starts with, the name reports give it, and its key under a scenario's "tokens"
// (null: a scenario cannot set it).
struct ConfigToken {
  uint32_t Number;
  TokenStore Store;
  TokenWidth Width;
  // For GuidPointer tokens the default is DefaultTpmDeviceInstance, not this field.
  uint32_t Default;
  const char* Name;
  const char* ScenarioKey;
};

// Bank mask of the hash instances the module registered in its current run.
inline constexpr ConfigToken RegisteredHashBitmap{461, TokenStore::TokenPcdPpi, TokenWidth::U32,
                                                  0,   "RegisteredHashBitmap",  nullptr};
// Bank mask the module hashes, extends and logs; 0 until chosen.
inline constexpr ConfigToken ActiveHashMask{464, TokenStore::TokenPcdPpi, TokenWidth::U32,
                                            0,   "ActiveHashMask",        "active_hash_mask"};
// PolicyEnabled: the module sends TPM2_Startup.
inline constexpr ConfigToken StartupPolicy{465, TokenStore::TokenPcdPpi, TokenWidth::U8,
                                           1,   "StartupPolicy",         "startup_policy"};
// Cleared to 0 once the Boot Guard S-CRTM version event is logged.
inline constexpr ConfigToken ScrtmPolicy{467, TokenStore::TokenPcdPpi, TokenWidth::U8,
                                         1,   "ScrtmPolicy",           "scrtm_policy"};
// PolicyEnabled: the module sends TPM2_SelfTest (never on S3 resume).
inline constexpr ConfigToken SelfTestPolicy{468, TokenStore::TokenPcdPpi, TokenWidth::U8,
                                            1,   "SelfTestPolicy",        "self_test_policy"};
// guids::TpmInstanceNone, guids::TpmInstanceTpm12, or any other GUID for a TPM 2.0.
inline constexpr ConfigToken TpmDeviceInstance{0x1000F,
                                               TokenStore::SecurityTokenSpace,
                                               TokenWidth::GuidPointer,
                                               0,
                                               "TpmDeviceInstance",
                                               "tpm_device_instance"};
// One of the TpmInterface values below; TpmInterfaceNotDetected until the module detects it.
inline constexpr ConfigToken TpmInterfaceType{0x1001E,
                                              TokenStore::SecurityTokenSpace,
                                              TokenWidth::U8,
                                              0xFF,
                                              "TpmInterfaceType",
                                              "tpm_interface_type"};
// CrbIdleRequired, CrbSkipIdleUndetermined, or any other value to skip the idle state.
inline constexpr ConfigToken CrbSkipIdle{
    0x1001F, TokenStore::SecurityTokenSpace, TokenWidth::U8, 0xFF, "CrbSkipIdle", "crb_skip_idle"};

inline constexpr ConfigToken AllTokens[] = {
    RegisteredHashBitmap, ActiveHashMask,    StartupPolicy,    ScrtmPolicy,
    SelfTestPolicy,       TpmDeviceInstance, TpmInterfaceType, CrbSkipIdle,
};

// {5A1D86D5-3C37-4B2E-9F61-6C0B8E47A2D1}: the TPM 2.0 instance this project's platforms declare
// in TpmDeviceInstance unless told otherwise.
inline constexpr Guid DefaultTpmDeviceInstance{
    0x5A1D86D5, 0x3C37, 0x4B2E, {0x9F, 0x61, 0x6C, 0x0B, 0x8E, 0x47, 0xA2, 0xD1}};

inline constexpr uint8_t PolicyEnabled = 1;

inline constexpr uint8_t TpmInterfaceTis = 0;
inline constexpr uint8_t TpmInterfaceFifo = 1;
inline constexpr uint8_t TpmInterfaceCrb = 2;
inline constexpr uint8_t TpmInterfaceNone = 3;
inline constexpr uint8_t TpmInterfaceNotDetected = 0xFF;

inline constexpr uint8_t CrbIdleRequired = 0;
inline constexpr uint8_t CrbSkipIdleUndetermined = 0xFF;

} // namespace pi::tokens
