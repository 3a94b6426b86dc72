// Names for the report: UEFI statuses, the GUIDs of the PPIs and HOBs a boot leaves, status
// codes and TPM response codes.
#pragma once

#include <cstdint>
#include <string>

#include "pi/base.h"
#include "sim/pei_foundation.h"

namespace mbsim {

// "EFI_DEVICE_ERROR", or the value in hex for a status without a name.
std::string StatusName(pi::Status status);
// "TpmStartedPpi", "EventLogAgileHob", ...; the registry form for a GUID without a name.
std::string GuidName(const pi::Guid& guid);
// "EFI_ERROR_CODE | EFI_ERROR_MINOR" and "EFI_PERIPHERAL_TPM | EFI_P_EC_INTERFACE_ERROR" for the
// module's one status code; hex otherwise.
std::string StatusCodeTypeName(uint32_t type);
std::string StatusCodeValueName(uint32_t value);
// "TPM_RC_SUCCESS", "TPM_RC_INITIALIZE", or the code in hex.
std::string ResponseCodeName(uint32_t code);
std::string Hex32(uint32_t value);
// "0x1F": as many digits as the value needs.
std::string HexNumber(uint64_t value);

} // namespace mbsim
