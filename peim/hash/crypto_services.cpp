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

// The member at a position, or null when the interface is unavailable. The interface is located
// anew, and its version asked anew, for every member called: the module keeps no address of a
// platform component between calls, so a crypto service installed later is used from then on.
// One function serves every member, so that each call-through holds only its own call.
[[gnu::noinline]] void* LocateMember(UINT8 position) {
  const CryptoServicesPpi* services = LocateCryptoServices();
  if (services == nullptr) {
    return nullptr;
  }
  return reinterpret_cast<void* const*>(services)[position];
}

template <typename Member> Member LocateMemberAs(UINT8 position) {
  return reinterpret_cast<Member>(LocateMember(position));
}

} // namespace

UINT32 CryptoHashContextSize(PcrBankRow bank) {
  const auto member = LocateMemberAs<CRYPTO_CONTEXT_SIZE>(PcrBankTable[bank].Crypto.ContextSize);
  return member != nullptr ? member() : 0;
}

BOOLEAN CryptoHashStart(PcrBankRow bank, void* context) {
  const auto member = LocateMemberAs<CRYPTO_HASH_START>(PcrBankTable[bank].Crypto.Start);
  return member != nullptr ? member(context) : 0;
}

BOOLEAN CryptoHashFeed(PcrBankRow bank, void* context, const void* data, UINT32 dataLength) {
  const auto member = LocateMemberAs<CRYPTO_HASH_FEED>(PcrBankTable[bank].Crypto.Feed);
  return member != nullptr ? member(context, data, dataLength) : 0;
}

BOOLEAN CryptoHashFinish(PcrBankRow bank, void* context, UINT8* digest) {
  const auto member = LocateMemberAs<CRYPTO_HASH_FINISH>(PcrBankTable[bank].Crypto.Finish);
  return member != nullptr ? member(context, digest) : 0;
}
