// The platform's configuration store: EFI_PEI_PCD_PPI (tokens under a token-space GUID) and
// TokenPcdPpi (tokens by local number), looked up afresh on every access.
#pragma once

#include "peim/base/efi_types.h"

// {01F34D25-4DE2-23AD-3FF3-36353FF323F1}
inline constexpr EFI_GUID PeiPcdPpiGuid = {
    0x01F34D25, 0x4DE2, 0x23AD, {0x3F, 0xF3, 0x36, 0x35, 0x3F, 0xF3, 0x23, 0xF1}};
// {06E81C58-4AD7-44BC-8390-F10265F72480}
inline constexpr EFI_GUID TokenPcdPpiGuid = {
    0x06E81C58, 0x4AD7, 0x44BC, {0x83, 0x90, 0xF1, 0x02, 0x65, 0xF7, 0x24, 0x80}};
// {0D3FB176-9569-4D51-A3EF-7D61C64FEABA}
inline constexpr EFI_GUID SecurityTokenSpaceGuid = {
    0x0D3FB176, 0x9569, 0x4D51, {0xA3, 0xEF, 0x7D, 0x61, 0xC6, 0x4F, 0xEA, 0xBA}};

// Tokens of TokenPcdPpi.
inline constexpr UINTN kTokenRegisteredHashBitmap = 461; // u32 bank mask
inline constexpr UINTN kTokenActiveHashMask = 464;       // u32 bank mask
inline constexpr UINTN kTokenStartupPolicy = 465;        // u8
inline constexpr UINTN kTokenScrtmPolicy = 467;          // u8
inline constexpr UINTN kTokenSelfTestPolicy = 468;       // u8

// Tokens of EFI_PEI_PCD_PPI under SecurityTokenSpaceGuid.
inline constexpr UINTN kTokenTpmDeviceInstance = 0x1000F; // pointer to a 16-byte GUID
inline constexpr UINTN kTokenTpmInterfaceType = 0x1001E;  // u8
inline constexpr UINTN kTokenCrbSkipIdle = 0x1001F;       // u8

typedef UINT8(EFIAPI* PCD_PPI_GET8)(const EFI_GUID* TokenSpace, UINTN TokenNumber);
typedef void*(EFIAPI* PCD_PPI_GET_PTR)(const EFI_GUID* TokenSpace, UINTN TokenNumber);
typedef EFI_STATUS(EFIAPI* PCD_PPI_SET8)(const EFI_GUID* TokenSpace, UINTN TokenNumber,
                                         UINT8 Value);

// Members the module never calls keep their slot as an untyped pointer.
struct EFI_PEI_PCD_PPI {
  void* SetSku;
  PCD_PPI_GET8 Get8;
  void* Get16;
  void* Get32;
  void* Get64;
  PCD_PPI_GET_PTR GetPtr;
  void* GetBool;
  void* GetSize;
  PCD_PPI_SET8 Set8;
};

typedef UINT8(EFIAPI* TOKEN_PCD_GET8)(UINTN TokenNumber);
typedef UINT32(EFIAPI* TOKEN_PCD_GET32)(UINTN TokenNumber);
typedef EFI_STATUS(EFIAPI* TOKEN_PCD_SET8)(UINTN TokenNumber, UINT8 Value);
typedef EFI_STATUS(EFIAPI* TOKEN_PCD_SET32)(UINTN TokenNumber, UINT32 Value);

struct TOKEN_PCD_PPI {
  void* SetSku;
  TOKEN_PCD_GET8 Get8;
  void* Get16;
  TOKEN_PCD_GET32 Get32;
  void* Slots4To14[11];
  TOKEN_PCD_SET8 Set8;
  void* Set16;
  TOKEN_PCD_SET32 Set32;
};

static_assert(offsetof(EFI_PEI_PCD_PPI, Get8) == 1 * sizeof(void*));
static_assert(offsetof(EFI_PEI_PCD_PPI, GetPtr) == 5 * sizeof(void*));
static_assert(offsetof(EFI_PEI_PCD_PPI, Set8) == 8 * sizeof(void*));
static_assert(offsetof(TOKEN_PCD_PPI, Get8) == 1 * sizeof(void*));
static_assert(offsetof(TOKEN_PCD_PPI, Get32) == 3 * sizeof(void*));
static_assert(offsetof(TOKEN_PCD_PPI, Set8) == 15 * sizeof(void*));
static_assert(offsetof(TOKEN_PCD_PPI, Set32) == 17 * sizeof(void*));

// A TokenPcdPpi that is not installed reads as 0 and ignores writes.
UINT8 TokenGet8(UINTN token);
UINT32 TokenGet32(UINTN token);
void TokenSet8(UINTN token, UINT8 value);
void TokenSet32(UINTN token, UINT32 value);

// An EFI_PEI_PCD_PPI that is not installed reads as 0xFF ("not yet determined"), null for
// GetPtr, and ignores writes.
UINT8 SecurityPcdGet8(UINTN token);
const void* SecurityPcdGetPtr(UINTN token);
void SecurityPcdSet8(UINTN token, UINT8 value);
