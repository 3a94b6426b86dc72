#pragma once

// The platform's configuration, from the text file QEMU passes as opt/measured-boot/config
// (docs/qemu.md): the initial token values, the TPM the platform declares, whether the crypto
// services are offered, the S3 plan and the measurements of other modules.
//
//   token <number> <value>            initial value of a numeric token (decimal or 0x hex)
//   tpm-device-instance tpm20|tpm12|none|unset
//   crypto on|off
//   s3 off|state|lost                 after the first boot: resume with the TPM state saved or lost
//   measure <pcr> <event type> <text> another module measures text through MeasurementPpi
//   # comment

#include <stdint.h>

namespace qemu {

enum class TpmDeclared : uint8_t { Tpm20, Tpm12, None, Unset };
enum class S3Plan : uint8_t { Off, StateSaved, StateLost };

struct TokenValue {
  uint32_t Number;
  uint32_t Value;
};

struct ConfiguredMeasurement {
  uint32_t Pcr;
  uint32_t EventType;
  uint32_t Length;
  char Text[96];
};

struct PlatformConfig {
  static constexpr uint32_t TokenCapacity = 16;
  TokenValue Tokens[TokenCapacity];
  uint32_t TokenCount;
  TpmDeclared Tpm;
  bool Crypto;
  S3Plan S3;
  static constexpr uint32_t MeasurementCapacity = 8;
  ConfiguredMeasurement Measurements[MeasurementCapacity];
  uint32_t MeasurementCount;
};

inline constexpr char ConfigFileName[] = "opt/measured-boot/config";

// Parses text into config (defaults first: a TPM 2.0, crypto on, no S3); a malformed line ends
// the run with a message naming the line.
void ParsePlatformConfig(const char* text, uint32_t length, PlatformConfig& config);

} // namespace qemu
