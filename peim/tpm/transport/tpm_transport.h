// The TPM register window at 0xFED40000 (locality 0): interface detection, the locality request,
// register waits, and the FIFO and CRB exchanges.
#pragma once

#include "peim/base/efi_types.h"

inline constexpr UINT8 InterfaceTypeTis = 0;
inline constexpr UINT8 InterfaceTypeFifo = 1;
inline constexpr UINT8 InterfaceTypeCrb = 2;
inline constexpr UINT8 InterfaceTypeNone = 3;
inline constexpr UINT8 InterfaceTypeUndetected = 0xFF;

// Detects the interface into TpmInterfaceType when it is 0xFF, and derives CrbSkipIdle on a CRB
// part when that is 0xFF. Always EFI_SUCCESS.
EFI_STATUS InitTpmTransport();
UINT8 DetectTpmInterface();
UINT8 ReadInterfaceType();
// EFI_SUCCESS, EFI_TIMEOUT or EFI_NOT_FOUND.
EFI_STATUS RequestLocality0();
EFI_STATUS WaitBits8(UINT32 address, UINT8 setMask, UINT8 clearMask, UINT32 timeoutUs);
EFI_STATUS WaitBits32(UINT32 address, UINT32 setMask, UINT32 clearMask, UINT32 timeoutUs);

// The exchange contract: responseSize holds the capacity on entry (at least 10) and, on
// EFI_SUCCESS, the response's own responseSize field.
EFI_STATUS FifoExecuteCommand(UINT32 commandSize, const UINT8* command, UINT32* responseSize,
                              UINT8* response);
EFI_STATUS WaitBurstCount(UINT16* burstCount);
EFI_STATUS CrbExecuteCommand(UINT32 commandSize, const UINT8* command, UINT32* responseSize,
                             UINT8* response);
