/*
 * Translates numeric statuses, GUIDs, status codes and TPM response codes into the names a report
 * shows. Each lookup compares the whole value with a fixed set and falls back to a printed form of
 * the value, so an unknown one is never lost. Only TPM response codes are also taken apart by bits
 * when no whole-value match is found.
 */
#include "tools/mbsim/report/names.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "pi/config_tokens.h"
#include "pi/crypto_services.h"
#include "pi/firmware_descriptor.h"
#include "pi/guids.h"
#include "pi/hash_registry.h"
#include "pi/measurement_ppi.h"
#include "pi/pcd_ppis.h"
#include "pi/status_code.h"
#include "pi/tcg_event.h"
#include "pi/tpm_algorithms.h"
#include "sim/board/board.h"
#include "sim/guid_util.h"

namespace mbsim {

// Pads to eight digits, so 0x95 prints as 0x00000095; HexNumber below does not pad.
std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", value);
  return text;
}

std::string HexNumber(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof(text), "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

std::string StatusName(pi::Status status) {
  // Built once, on the first call, and searched in order. A status added to pi without an entry
  // here still prints, as hex.
  static const std::vector<std::pair<pi::Status, const char*>> kNames = {
      {pi::EFI_SUCCESS, "EFI_SUCCESS"},
      {pi::EFI_INVALID_PARAMETER, "EFI_INVALID_PARAMETER"},
      {pi::EFI_UNSUPPORTED, "EFI_UNSUPPORTED"},
      {pi::EFI_BUFFER_TOO_SMALL, "EFI_BUFFER_TOO_SMALL"},
      {pi::EFI_DEVICE_ERROR, "EFI_DEVICE_ERROR"},
      {pi::EFI_OUT_OF_RESOURCES, "EFI_OUT_OF_RESOURCES"},
      {pi::EFI_NOT_FOUND, "EFI_NOT_FOUND"},
      {pi::EFI_TIMEOUT, "EFI_TIMEOUT"},
      {pi::EFI_NOT_STARTED, "EFI_NOT_STARTED"},
      {pi::EFI_ALREADY_STARTED, "EFI_ALREADY_STARTED"},
  };
  for (const auto& [value, name] : kNames) {
    if (value == status) {
      return name;
    }
  }
  char text[32];
  std::snprintf(text, sizeof(text), "0x%llX", static_cast<unsigned long long>(status));
  return text;
}

// Covers PPIs and HOBs in one table, since a GUID alone does not say which of the two it names.
std::string GuidName(const pi::Guid& guid) {
  static const std::vector<std::pair<pi::Guid, const char*>> kNames = {
      {pi::guids::MeasurementPpi, "MeasurementPpi"},
      {pi::guids::TpmStartedPpi, "TpmStartedPpi"},
      {pi::guids::TpmInitCompletePpi, "TpmInitCompletePpi"},
      {pi::guids::EFI_PEI_END_OF_PEI_PHASE_PPI, "EFI_PEI_END_OF_PEI_PHASE_PPI"},
      {sim::kPermanentMemoryInstalledPpiGuid, "EFI_PEI_PERMANENT_MEMORY_INSTALLED_PPI"},
      {pi::guids::CryptoServicesPpi, "CryptoServicesPpi"},
      {pi::guids::EFI_PEI_PCD_PPI, "EFI_PEI_PCD_PPI"},
      {pi::guids::TokenPcdPpi, "TokenPcdPpi"},
      {pi::guids::TpmFailureHob, "TpmFailureHob"},
      {pi::guids::EventLogSha1Hob, "EventLogSha1Hob"},
      {pi::guids::EventLogAgileHob, "EventLogAgileHob"},
      {pi::guids::HashRegistryHob, "HashRegistryHob"},
      {pi::guids::FirmwareDescriptorHob, "FirmwareDescriptorHob"},
      {pi::guids::DescriptorPointerHob, "DescriptorPointerHob"},
      {pi::guids::ModuleIdGuid, "ModuleIdGuid (this module)"},
  };
  for (const auto& [value, name] : kNames) {
    if (value == guid) {
      return name;
    }
  }
  return sim::GuidToString(guid);
}

// Matches the complete value, not its class or severity bits: a type that differs in a single bit
// is printed as hex.
std::string StatusCodeTypeName(uint32_t type) {
  return type == 0x40000002 ? "EFI_ERROR_CODE | EFI_ERROR_MINOR" : Hex32(type);
}

std::string StatusCodeValueName(uint32_t value) {
  return value == 0x010D0005 ? "EFI_PERIPHERAL_TPM | EFI_P_EC_INTERFACE_ERROR" : Hex32(value);
}

std::string ResponseCodeName(uint32_t code) {
  // Searched before the bit decoding below, and the order matters: 0x95 also has bit 0x80 set and
  // would otherwise come out as TPM_RC_SIZE with "handle or session 0".
  static const std::vector<std::pair<uint32_t, const char*>> kNames = {
      {0x000, "TPM_RC_SUCCESS"},      {0x100, "TPM_RC_INITIALIZE"},   {0x101, "TPM_RC_FAILURE"},
      {0x143, "TPM_RC_COMMAND_CODE"}, {0x142, "TPM_RC_COMMAND_SIZE"}, {0x95, "TPM_RC_SIZE"},
      {0x921, "TPM_RC_TESTING"},      {0x907, "TPM_RC_LOCALITY"},     {0x922, "TPM_RC_RETRY"},
  };
  for (const auto& [value, name] : kNames) {
    if (value == code) {
      return name;
    }
  }
  // Format-one codes name a parameter, handle or session beside the error.
  static const std::vector<std::pair<uint32_t, const char*>> kFormatOne = {
      {0x01, "TPM_RC_ASYMMETRIC"}, {0x02, "TPM_RC_ATTRIBUTES"}, {0x03, "TPM_RC_HASH"},
      {0x04, "TPM_RC_VALUE"},      {0x05, "TPM_RC_HIERARCHY"},  {0x15, "TPM_RC_SIZE"},
      {0x1A, "TPM_RC_HANDLE"},     {0x1D, "TPM_RC_SELECTOR"},
  };
  // Bit 0x80 marks a format-one code, and the upper bound keeps out values with bits beyond the
  // twelve decoded here. For 0x1C4 the low six bits give 0x04, TPM_RC_VALUE, bit 0x40 is set, so
  // it concerns a parameter, and bits 8 to 11 give 1. The result is "TPM_RC_VALUE (parameter 1,
  // 0x000001C4)". An error number missing from the table falls through to plain hex.
  if ((code & 0x80) != 0 && code < 0x1000) {
    for (const auto& [value, name] : kFormatOne) {
      if (value == (code & 0x3F)) {
        const bool parameter = (code & 0x40) != 0;
        return std::string(name) + " (" + (parameter ? "parameter " : "handle or session ") +
               std::to_string((code >> 8) & 0xF) + ", " + Hex32(code) + ")";
      }
    }
  }
  return Hex32(code);
}

} // namespace mbsim
