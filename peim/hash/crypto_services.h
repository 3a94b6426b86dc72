// CryptoServicesPpi, the table of hash functions another module installs, and the call-through
// of every member this module calls. The PPI is located anew on every call.
#pragma once

#include "peim/base/efi_types.h"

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

#define MB_CRYPTO_MEMBER_AT(member, index)                                                         \
  static_assert(offsetof(CryptoServicesPpi, member) == (index) * sizeof(void*))
MB_CRYPTO_MEMBER_AT(Version, 0);
MB_CRYPTO_MEMBER_AT(Sha1ContextSize, 61);
MB_CRYPTO_MEMBER_AT(Sha1Start, 62);
MB_CRYPTO_MEMBER_AT(Sha1Feed, 64);
MB_CRYPTO_MEMBER_AT(Sha1Finish, 65);
MB_CRYPTO_MEMBER_AT(Sha256ContextSize, 67);
MB_CRYPTO_MEMBER_AT(Sha256Start, 68);
MB_CRYPTO_MEMBER_AT(Sha256Feed, 70);
MB_CRYPTO_MEMBER_AT(Sha256Finish, 71);
MB_CRYPTO_MEMBER_AT(Sha384ContextSize, 73);
MB_CRYPTO_MEMBER_AT(Sha384Start, 74);
MB_CRYPTO_MEMBER_AT(Sha384Feed, 76);
MB_CRYPTO_MEMBER_AT(Sha384Finish, 77);
MB_CRYPTO_MEMBER_AT(Sha512ContextSize, 79);
MB_CRYPTO_MEMBER_AT(Sha512Start, 80);
MB_CRYPTO_MEMBER_AT(Sha512Feed, 82);
MB_CRYPTO_MEMBER_AT(Sha512Finish, 83);
MB_CRYPTO_MEMBER_AT(Sm3ContextSize, 111);
MB_CRYPTO_MEMBER_AT(Sm3Start, 112);
MB_CRYPTO_MEMBER_AT(Sm3Feed, 114);
MB_CRYPTO_MEMBER_AT(Sm3Finish, 115);
#undef MB_CRYPTO_MEMBER_AT
static_assert(sizeof(CryptoServicesPpi) == kCryptoServicesMemberCount * sizeof(void*));

#if defined(MB_IMAGE_BUILD) || defined(__i386__)
static_assert(offsetof(CryptoServicesPpi, Sha1ContextSize) == 244);
static_assert(offsetof(CryptoServicesPpi, Sha1Finish) == 260);
static_assert(offsetof(CryptoServicesPpi, Sha256ContextSize) == 268);
static_assert(offsetof(CryptoServicesPpi, Sha256Finish) == 284);
static_assert(offsetof(CryptoServicesPpi, Sha384ContextSize) == 292);
static_assert(offsetof(CryptoServicesPpi, Sha384Finish) == 308);
static_assert(offsetof(CryptoServicesPpi, Sha512ContextSize) == 316);
static_assert(offsetof(CryptoServicesPpi, Sha512Finish) == 332);
static_assert(offsetof(CryptoServicesPpi, Sm3ContextSize) == 444);
static_assert(offsetof(CryptoServicesPpi, Sm3Finish) == 460);
static_assert(sizeof(CryptoServicesPpi) == 464);
#endif

// The interface, or null when it is not installed, is null or reports a version below 17.
const CryptoServicesPpi* LocateCryptoServices();

// Call-throughs: when the interface is unavailable or the member's slot is null nothing is called
// and the result is 0 (ContextSize) or FALSE.
UINT32 Sha1ContextSize();
BOOLEAN Sha1Start(void* context);
BOOLEAN Sha1Feed(void* context, const void* data, UINT32 dataLength);
BOOLEAN Sha1Finish(void* context, UINT8* digest);
UINT32 Sha256ContextSize();
BOOLEAN Sha256Start(void* context);
BOOLEAN Sha256Feed(void* context, const void* data, UINT32 dataLength);
BOOLEAN Sha256Finish(void* context, UINT8* digest);
UINT32 Sha384ContextSize();
BOOLEAN Sha384Start(void* context);
BOOLEAN Sha384Feed(void* context, const void* data, UINT32 dataLength);
BOOLEAN Sha384Finish(void* context, UINT8* digest);
UINT32 Sha512ContextSize();
BOOLEAN Sha512Start(void* context);
BOOLEAN Sha512Feed(void* context, const void* data, UINT32 dataLength);
BOOLEAN Sha512Finish(void* context, UINT8* digest);
UINT32 Sm3ContextSize();
BOOLEAN Sm3Start(void* context);
BOOLEAN Sm3Feed(void* context, const void* data, UINT32 dataLength);
BOOLEAN Sm3Finish(void* context, UINT8* digest);
