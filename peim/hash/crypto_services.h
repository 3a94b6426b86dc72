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

// Member n sits at n pointer widths; the slots in between hold members this module never calls.
// The call-throughs reach a bank's members at the positions PcrBankTable gives.
struct CryptoServicesPpi {
  CRYPTO_VERSION Version;
  void* Members1To60[60];
  CRYPTO_CONTEXT_SIZE Sha1ContextSize;
  CRYPTO_HASH_START Sha1Start;
  void* Member63;
  CRYPTO_HASH_FEED Sha1Feed;
  CRYPTO_HASH_FINISH Sha1Finish;
  void* Member66;
  CRYPTO_CONTEXT_SIZE Sha256ContextSize;
  CRYPTO_HASH_START Sha256Start;
  void* Member69;
  CRYPTO_HASH_FEED Sha256Feed;
  CRYPTO_HASH_FINISH Sha256Finish;
  void* Member72;
  CRYPTO_CONTEXT_SIZE Sha384ContextSize;
  CRYPTO_HASH_START Sha384Start;
  void* Member75;
  CRYPTO_HASH_FEED Sha384Feed;
  CRYPTO_HASH_FINISH Sha384Finish;
  void* Member78;
  CRYPTO_CONTEXT_SIZE Sha512ContextSize;
  CRYPTO_HASH_START Sha512Start;
  void* Member81;
  CRYPTO_HASH_FEED Sha512Feed;
  CRYPTO_HASH_FINISH Sha512Finish;
  void* Members84To110[27];
  CRYPTO_CONTEXT_SIZE Sm3ContextSize;
  CRYPTO_HASH_START Sm3Start;
  void* Member113;
  CRYPTO_HASH_FEED Sm3Feed;
  CRYPTO_HASH_FINISH Sm3Finish;
};

inline constexpr UINTN kCryptoServicesMemberCount = 116;

// The named members stand where PcrBankTable puts them.
#define MB_CRYPTO_MEMBERS_AT(Prefix, bank)                                                         \
  static_assert(offsetof(CryptoServicesPpi, Prefix##ContextSize) ==                                \
                PcrBankTable[bank].Crypto.ContextSize * sizeof(void*));                            \
  static_assert(offsetof(CryptoServicesPpi, Prefix##Start) ==                                      \
                PcrBankTable[bank].Crypto.Start * sizeof(void*));                                  \
  static_assert(offsetof(CryptoServicesPpi, Prefix##Feed) ==                                       \
                PcrBankTable[bank].Crypto.Feed * sizeof(void*));                                   \
  static_assert(offsetof(CryptoServicesPpi, Prefix##Finish) ==                                     \
                PcrBankTable[bank].Crypto.Finish * sizeof(void*))
static_assert(offsetof(CryptoServicesPpi, Version) == 0);
MB_CRYPTO_MEMBERS_AT(Sha1, kPcrBankSha1);
MB_CRYPTO_MEMBERS_AT(Sha256, kPcrBankSha256);
MB_CRYPTO_MEMBERS_AT(Sha384, kPcrBankSha384);
MB_CRYPTO_MEMBERS_AT(Sha512, kPcrBankSha512);
MB_CRYPTO_MEMBERS_AT(Sm3, kPcrBankSm3);
#undef MB_CRYPTO_MEMBERS_AT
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
