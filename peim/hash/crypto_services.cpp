#include "peim/hash/crypto_services.h"

#include "peim/platform/pei_access.h"

const CryptoServicesPpi* LocateCryptoServices() {
  void* ppi = nullptr;
  if (EFI_ERROR(PeiLocatePpi(CryptoServicesPpiGuid, &ppi)) || ppi == nullptr) {
    return nullptr;
  }
  const auto* services = static_cast<const CryptoServicesPpi*>(ppi);
  if (services->Version == nullptr || services->Version() < kMinCryptoServicesVersion) {
    return nullptr;
  }
  return services;
}

namespace {

template <typename Member, typename Result, typename... Args>
Result CallThrough(Member CryptoServicesPpi::*member, Result fallback, Args... args) {
  const CryptoServicesPpi* services = LocateCryptoServices();
  if (services == nullptr || services->*member == nullptr) {
    return fallback;
  }
  return (services->*member)(args...);
}

constexpr BOOLEAN kFalse = 0;

} // namespace

#define MB_CRYPTO_HASH_CALL_THROUGHS(Prefix)                                                       \
  UINT32 Prefix##ContextSize() {                                                                   \
    return CallThrough(&CryptoServicesPpi::Prefix##ContextSize, UINT32{0});                        \
  }                                                                                                \
  BOOLEAN Prefix##Start(void* context) {                                                           \
    return CallThrough(&CryptoServicesPpi::Prefix##Start, kFalse, context);                        \
  }                                                                                                \
  BOOLEAN Prefix##Feed(void* context, const void* data, UINT32 dataLength) {                       \
    return CallThrough(&CryptoServicesPpi::Prefix##Feed, kFalse, context, data, dataLength);       \
  }                                                                                                \
  BOOLEAN Prefix##Finish(void* context, UINT8* digest) {                                           \
    return CallThrough(&CryptoServicesPpi::Prefix##Finish, kFalse, context, digest);               \
  }

MB_CRYPTO_HASH_CALL_THROUGHS(Sha1)
MB_CRYPTO_HASH_CALL_THROUGHS(Sha256)
MB_CRYPTO_HASH_CALL_THROUGHS(Sha384)
MB_CRYPTO_HASH_CALL_THROUGHS(Sha512)
MB_CRYPTO_HASH_CALL_THROUGHS(Sm3)
