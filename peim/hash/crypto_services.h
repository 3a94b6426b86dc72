// CryptoServicesPpi, the table of hash functions another module installs, and the call-throughs
// of the members this module calls. The PPI is located anew on every call.
#pragma once

#include "peim/base/efi_types.h"
#include "peim/tpm/commands/pcr_banks.h"

// {7DCE671B-C223-446A-A705-ED637AAF6771}
inline constexpr EFI_GUID CryptoServicesPpiGuid = {
    0x7DCE671B, 0xC223, 0x446A, {0xA7, 0x05, 0xED, 0x63, 0x7A, 0xAF, 0x67, 0x71}};

// Interfaces reporting a lower version count as absent.
inline constexpr UINT32 kMinCryptoServicesVersion = 17;

typedef UINT32(EFIAPI* CRYPTO_VERSION)();
typedef UINT32(EFIAPI* CRYPTO_CONTEXT_SIZE)();
typedef BOOLEAN(EFIAPI* CRYPTO_HASH_START)(void* Context);
typedef BOOLEAN(EFIAPI* CRYPTO_HASH_FEED)(void* Context, const void* Data, UINT32 DataLength);
typedef BOOLEAN(EFIAPI* CRYPTO_HASH_FINISH)(void* Context, UINT8* Digest);

// Member n sits at n pointer widths: Version first, then the hash members at the positions
// PcrBankTable gives; the call-throughs reach them by those positions.
inline constexpr UINTN kCryptoServicesMemberCount = 116;

struct CryptoServicesPpi {
  CRYPTO_VERSION Version;
  void* Members[kCryptoServicesMemberCount - 1];
};
static_assert(sizeof(CryptoServicesPpi) == kCryptoServicesMemberCount * sizeof(void*));

// The interface, or null when it is not installed, is null or reports a version below 17.
const CryptoServicesPpi* LocateCryptoServices();

// Call-throughs of a bank's hash members, at the positions PcrBankTable gives: when the interface
// is unavailable or the member's slot is null nothing is called and the result is 0
// (ContextSize) or FALSE.
UINT32 CryptoHashContextSize(PcrBankRow bank);
BOOLEAN CryptoHashStart(PcrBankRow bank, void* context);
BOOLEAN CryptoHashFeed(PcrBankRow bank, void* context, const void* data, UINT32 dataLength);
BOOLEAN CryptoHashFinish(PcrBankRow bank, void* context, UINT8* digest);
