/*
 * Turns numeric codes and GUIDs into names for output. Each function looks for an exact match
 * among the values it knows and otherwise falls back to the value's own text, so an unknown input
 * still gives a usable string. ResponseCodeName alone also takes a code apart into fields when the
 * exact match fails.
 */
#include "tools/mbsim/app/names.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "peim/core/firmware_descriptor.h"
#include "peim/core/startup_sequence.h"
#include "peim/hash/crypto_services.h"
#include "peim/hash/hash_registry.h"
#include "peim/measurement/measurement.h"
#include "peim/platform/config_tokens.h"
#include "peim/platform/pei_access.h"
#include "sim/board/board.h"
#include "sim/guid_util.h"

namespace mbsim {

// The buffer needs 11 bytes: "0x", eight digits and the terminator.
std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", value);
  return text;
}

std::string StatusName(EFI_STATUS status) {
  // Built once, on the first call, and searched in order; the same holds for the other tables
  // here.
  static const std::vector<std::pair<EFI_STATUS, const char*>> kNames = {
      {EFI_SUCCESS, "EFI_SUCCESS"},           {EFI_INVALID_PARAMETER, "EFI_INVALID_PARAMETER"},
      {EFI_UNSUPPORTED, "EFI_UNSUPPORTED"},   {EFI_BUFFER_TOO_SMALL, "EFI_BUFFER_TOO_SMALL"},
      {EFI_DEVICE_ERROR, "EFI_DEVICE_ERROR"}, {EFI_OUT_OF_RESOURCES, "EFI_OUT_OF_RESOURCES"},
      {EFI_NOT_FOUND, "EFI_NOT_FOUND"},       {EFI_TIMEOUT, "EFI_TIMEOUT"},
      {EFI_NOT_STARTED, "EFI_NOT_STARTED"},   {EFI_ALREADY_STARTED, "EFI_ALREADY_STARTED"},
  };
  for (const auto& [value, name] : kNames) {
    if (value == status) {
      return name;
    }
  }
  char text[32];
  // The cast matches %llX whatever the width of EFI_STATUS. Sixteen digits with prefix and
  // terminator take 19 of the 32 bytes.
  std::snprintf(text, sizeof(text), "0x%llX", static_cast<unsigned long long>(status));
  return text;
}

std::string GuidName(const EFI_GUID& guid) {
  static const std::vector<std::pair<EFI_GUID, const char*>> kNames = {
      {MeasurementPpiGuid, "MeasurementPpi"},
      {TpmStartedPpiGuid, "TpmStartedPpi"},
      {TpmInitCompletePpiGuid, "TpmInitCompletePpi"},
      {EndOfPeiPhasePpiGuid, "EFI_PEI_END_OF_PEI_PHASE_PPI"},
      {sim::kPermanentMemoryInstalledPpiGuid, "EFI_PEI_PERMANENT_MEMORY_INSTALLED_PPI"},
      {CryptoServicesPpiGuid, "CryptoServicesPpi"},
      {PeiPcdPpiGuid, "EFI_PEI_PCD_PPI"},
      {TokenPcdPpiGuid, "TokenPcdPpi"},
      {TpmFailureHobGuid, "TpmFailureHob"},
      {EventLogSha1HobGuid, "EventLogSha1Hob"},
      {EventLogAgileHobGuid, "EventLogAgileHob"},
      {HashRegistryHobGuid, "HashRegistryHob"},
      {FirmwareDescriptorHobGuid, "FirmwareDescriptorHob"},
      {DescriptorPointerHobGuid, "DescriptorPointerHob"},
      {ModuleIdGuid, "ModuleIdGuid (this module)"},
  };
  for (const auto& [value, name] : kNames) {
    if (value == guid) {
      return name;
    }
  }
  return sim::GuidToString(guid);
}

std::string StatusCodeTypeName(uint32_t type) {
  // Only the complete value is recognised; another combination of the same flags is printed as
  // hexadecimal.
  return type == 0x40000002 ? "EFI_ERROR_CODE | EFI_ERROR_MINOR" : Hex32(type);
}

std::string StatusCodeValueName(uint32_t value) {
  return value == 0x010D0005 ? "EFI_PERIPHERAL_TPM | EFI_P_EC_INTERFACE_ERROR" : Hex32(value);
}

std::string ResponseCodeName(uint32_t code) {
  static const std::vector<std::pair<uint32_t, const char*>> kNames = {
      {0x000, "TPM_RC_SUCCESS"},      {0x100, "TPM_RC_INITIALIZE"},   {0x101, "TPM_RC_FAILURE"},
      {0x143, "TPM_RC_COMMAND_CODE"}, {0x142, "TPM_RC_COMMAND_SIZE"}, {0x95, "TPM_RC_SIZE"},
      {0x921, "TPM_RC_TESTING"},      {0x907, "TPM_RC_LOCALITY"},     {0x922, "TPM_RC_RETRY"},
  };
  // Whole codes are tried first, so 0x95 gives plain "TPM_RC_SIZE" and does not reach the
  // format-one decoding, which would add a handle or session number of 0.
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
  // Bit 7 marks a format-one code, and the upper limit leaves out values with bits beyond the 12
  // decoded here. For 0x1D5 the low six bits are 0x15, bit 6 is set and bits 8 to 11 hold 1,
  // giving "TPM_RC_SIZE (parameter 1, 0x000001D5)". An error number not in the table falls through
  // to plain hexadecimal.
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
