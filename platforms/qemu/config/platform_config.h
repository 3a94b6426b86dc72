#pragma once

// The platform's configuration, read from the text file QEMU passes as opt/measured-boot/config
// (config_format.h states its format): the initial token values, the TPM the platform declares,
// whether the crypto services are offered, the S3 plan and the measurements of other modules.

#include <stdint.h>

#include "platforms/qemu/config/config_format.h"

namespace qemu {

using config_format::S3Plan;
using config_format::TpmDeclared;

struct TokenValue {
  uint32_t Number;
  uint32_t Value;
};

struct ConfiguredMeasurement {
  uint32_t Pcr;
  uint32_t EventType;
  uint32_t Length;
  char Text[config_format::MaxMeasuredTextBytes];
};

struct PlatformConfig {
  static constexpr uint32_t TokenCapacity = config_format::MaxTokens;
  TokenValue Tokens[TokenCapacity];
  uint32_t TokenCount;
  TpmDeclared Tpm;
  bool Crypto;
  S3Plan S3;
  static constexpr uint32_t MeasurementCapacity = config_format::MaxMeasurements;
  ConfiguredMeasurement Measurements[MeasurementCapacity];
  uint32_t MeasurementCount;
};

// Parses text into config (defaults first: a TPM 2.0, crypto on, no S3); a malformed line ends
// the run with a message naming the line.
void ParsePlatformConfig(const char* text, uint32_t length, PlatformConfig& config);

} // namespace qemu
