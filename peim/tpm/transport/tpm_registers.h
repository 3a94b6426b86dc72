// The PTP register window of locality 0 at 0xFED40000: the FIFO and CRB register sets, their bits,
// and the waits and sizes the exchanges use. Every access goes through arch/hw.h at exactly the
// width given beside each register.
#pragma once

#include "peim/base/efi_types.h"

inline constexpr UINT32 kTpmWindowBase = 0xFED40000;
inline constexpr UINT32 kTpmWindowSize = 0x1000;

// FIFO interface (types 0 and 1).
inline constexpr UINT32 TPM_ACCESS = kTpmWindowBase + 0x00;          // 8-bit read and write
inline constexpr UINT32 TPM_INTF_CAPABILITY = kTpmWindowBase + 0x14; // 32-bit read
inline constexpr UINT32 TPM_STS = kTpmWindowBase + 0x18;             // 8-bit byte 0; 32-bit write
inline constexpr UINT32 TPM_STS_BURST_LOW = kTpmWindowBase + 0x19;   // 8-bit read
inline constexpr UINT32 TPM_STS_BURST_HIGH = kTpmWindowBase + 0x1A;  // 8-bit read
inline constexpr UINT32 TPM_DATA_FIFO = kTpmWindowBase + 0x24;       // 8-bit read and write
inline constexpr UINT32 TPM_INTERFACE_ID = kTpmWindowBase + 0x30;    // 32-bit read

inline constexpr UINT8 kAccessTpmRegValidSts = 0x80;
inline constexpr UINT8 kAccessActiveLocality = 0x20;
inline constexpr UINT8 kAccessRequestUse = 0x02;

inline constexpr UINT32 kCapabilityInterfaceVersionMask = 0x70000000;
inline constexpr UINT32 kCapabilityInterfaceVersionTpm20 = 0x30000000;

inline constexpr UINT8 kStsValid = 0x80;
inline constexpr UINT8 kStsCommandReady = 0x40;
inline constexpr UINT8 kStsTpmGo = 0x20;
inline constexpr UINT8 kStsDataAvail = 0x10;
inline constexpr UINT8 kStsExpect = 0x08;
inline constexpr UINT32 kStsCommandCancel = 0x01000000;

// TPM_INTERFACE_ID and TPM_CRB_INTF_ID fields.
inline constexpr UINT32 kInterfaceIdTypeMask = 0x0000000F;
inline constexpr UINT32 kInterfaceIdVersionMask = 0x000000F0;
inline constexpr UINT32 kInterfaceIdTypeCrb = 0x1;
inline constexpr UINT32 kInterfaceIdTypeTis = 0xF;
inline constexpr UINT32 kInterfaceIdVersionCrb = 0x10;
inline constexpr UINT32 kInterfaceIdCapCrbIdleBypass = 0x00000200;
inline constexpr UINT32 kInterfaceIdCapFifo = 0x00002000;
inline constexpr UINT32 kInterfaceIdCapCrb = 0x00004000;

// CRB interface (type 2); all 32-bit except the low byte of TPM_LOC_STATE and the data buffer.
inline constexpr UINT32 TPM_LOC_STATE = kTpmWindowBase + 0x00; // low byte, 8-bit read
inline constexpr UINT32 TPM_LOC_CTRL = kTpmWindowBase + 0x08;
inline constexpr UINT32 TPM_LOC_STS = kTpmWindowBase + 0x0C;
inline constexpr UINT32 TPM_CRB_INTF_ID = kTpmWindowBase + 0x30;
inline constexpr UINT32 TPM_CRB_CTRL_REQ = kTpmWindowBase + 0x40;
inline constexpr UINT32 TPM_CRB_CTRL_STS = kTpmWindowBase + 0x44;
inline constexpr UINT32 TPM_CRB_CTRL_CANCEL = kTpmWindowBase + 0x48;
inline constexpr UINT32 TPM_CRB_CTRL_START = kTpmWindowBase + 0x4C;
inline constexpr UINT32 TPM_CRB_CTRL_CMD_SIZE = kTpmWindowBase + 0x58;
inline constexpr UINT32 TPM_CRB_CTRL_CMD_LADDR = kTpmWindowBase + 0x5C;
inline constexpr UINT32 TPM_CRB_CTRL_CMD_HADDR = kTpmWindowBase + 0x60;
inline constexpr UINT32 TPM_CRB_CTRL_RSP_SIZE = kTpmWindowBase + 0x64;
inline constexpr UINT32 TPM_CRB_CTRL_RSP_ADDR_LOW = kTpmWindowBase + 0x68;
inline constexpr UINT32 TPM_CRB_CTRL_RSP_ADDR_HIGH = kTpmWindowBase + 0x6C;
inline constexpr UINT32 TPM_CRB_DATA_BUFFER = kTpmWindowBase + 0x80; // 8-bit reads and writes
// The data buffer runs to the end of the 4 KB window.
inline constexpr UINT32 kCrbDataBufferSize = kTpmWindowBase + kTpmWindowSize - TPM_CRB_DATA_BUFFER;
static_assert(kCrbDataBufferSize == 3968);

inline constexpr UINT32 kLocCtrlRequestAccess = 0x1;
inline constexpr UINT32 kLocStsGranted = 0x1;
inline constexpr UINT32 kCtrlReqCmdReady = 0x1;
inline constexpr UINT32 kCtrlReqGoIdle = 0x2;
inline constexpr UINT32 kCtrlStsTpmIdle = 0x2;
inline constexpr UINT32 kCtrlCancelRequest = 0x1;
inline constexpr UINT32 kCtrlCancelClear = 0x0;
inline constexpr UINT32 kCtrlStartCommand = 0x1;

// A register window with no TPM behind it reads all ones.
inline constexpr UINT8 kNoTpmByte = 0xFF;

// Every timeout is divided by this figure: 1 but in the fuzz build, which shortens the waits so
// that a TPM that never answers costs the fuzzer thousands of polls instead of millions.
#ifdef MB_TPM_TIMEOUT_DIVISOR
inline constexpr UINT32 kTimeoutDivisor = MB_TPM_TIMEOUT_DIVISOR;
#else
inline constexpr UINT32 kTimeoutDivisor = 1;
#endif
static_assert(kTimeoutDivisor >= 1);
#ifdef MB_IMAGE_BUILD
static_assert(kTimeoutDivisor == 1, "the shipped image waits the full timeouts");
#endif

// Timeouts of the register waits, in microseconds.
inline constexpr UINT32 kLocalityTimeoutUs = 750000 / kTimeoutDivisor;
inline constexpr UINT32 kCommandReadyTimeoutUs = 2000000 / kTimeoutDivisor;
inline constexpr UINT32 kBurstCountTimeoutUs = 750000 / kTimeoutDivisor;
inline constexpr UINT32 kCommandTakenTimeoutUs = 750000 / kTimeoutDivisor;
inline constexpr UINT32 kResponseTimeoutUs = 90000000 / kTimeoutDivisor;
inline constexpr UINT32 kCancelTimeoutUs = 2000000 / kTimeoutDivisor;
inline constexpr UINT32 kCrbStateTimeoutUs = 200000 / kTimeoutDivisor;
inline constexpr UINT32 kCrbCompletionTimeoutUs = 90000000 / kTimeoutDivisor;
inline constexpr UINT32 kCrbCancelTimeoutUs = 2000000 / kTimeoutDivisor;

inline constexpr UINT8 kCrbAttemptLimit = 3;

// The response header: tag (u16), responseSize (u32), responseCode (u32), big-endian.
inline constexpr UINT32 kResponseHeaderSize = 10;
// TPM_ST_RSP_COMMAND, the tag a TPM 1.2 answers with.
inline constexpr UINT16 kTpm12ResponseTag = 0x00C4;
// The two tags of a TPM 2.0 response: TPM_ST_NO_SESSIONS and TPM_ST_SESSIONS.
inline constexpr UINT16 kTpm2NoSessionsTag = 0x8001;
inline constexpr UINT16 kTpm2SessionsTag = 0x8002;
