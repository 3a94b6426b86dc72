#pragma once

// The platform's configuration file, which QEMU passes in fw_cfg (docs/qemu.md): its name, the
// words of its settings and its limits, stated once. The ROM reads it (platform_config.h); mbsim
// --qemu-config writes it from a scenario. One setting per line; "#" at the start of a line begins
// a comment; numbers are decimal or 0x hexadecimal.
//
//   token <number> <value>            initial value of a numeric token
//   tpm-device-instance tpm20|tpm12|none|unset
//   crypto on|off
//   s3 off|state|lost                 after the first boot: resume with the TPM state saved or lost
//   measure <pcr> <event type> <text> another module measures text through MeasurementPpi; the
//                                     text runs from its first non-blank byte to the line's end

#include <stdint.h>

namespace qemu::config_format {

inline constexpr char FileName[] = "opt/measured-boot/config";

inline constexpr char TokenSetting[] = "token";
inline constexpr char TpmDeviceInstanceSetting[] = "tpm-device-instance";
inline constexpr char CryptoSetting[] = "crypto";
inline constexpr char S3Setting[] = "s3";
inline constexpr char MeasureSetting[] = "measure";

enum class TpmDeclared : uint8_t { Tpm20, Tpm12, None, Unset };
enum class S3Plan : uint8_t { Off, StateSaved, StateLost };

// The words of the values, indexed by the enumerations (CryptoWords by the setting's truth).
inline constexpr const char* TpmDeclaredWords[] = {"tpm20", "tpm12", "none", "unset"};
inline constexpr const char* CryptoWords[] = {"off", "on"};
inline constexpr const char* S3PlanWords[] = {"off", "state", "lost"};

inline constexpr uint32_t MaxTokens = 16;
// A platform's PEI makes dozens of measurements; 128 four-bank records of the longest text
// (188 bytes of record and digests each, besides the text) still fit a 64 KiB log area.
inline constexpr uint32_t MaxMeasurements = 128;
inline constexpr uint32_t MaxMeasuredTextBytes = 255;
inline constexpr uint32_t MaxPcrIndex = 23;
// The largest file the ROM reads: 128 measurements of the longest text with room to spare.
inline constexpr uint32_t MaxFileBytes = 0x10000;

} // namespace qemu::config_format
