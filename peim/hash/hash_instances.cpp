/*
 * Adapts the crypto service's per-algorithm hash functions to the three-operation descriptor that
 * the registry stores. Each descriptor pairs a bank's GUID with functions instantiated for that
 * bank, which pass the bank on to shared code, so a caller needs to supply only the context
 * handle. The handle is the address of the pool context that Init allocates; it must therefore
 * come from Init before Update or Final is given it.
 */
#include "peim/hash/hash_instances.h"

#include "peim/hash/crypto_services.h"
#include "peim/platform/pei_access.h"
#include "peim/support/memory.h"

namespace {

EFI_STATUS InitContext(PcrBankRow bank, UINTN* contextHandle) {
  const UINT32 size = CryptoHashContextSize(bank);
  void* context = PeiAllocatePool(size);
  // A context of size 0 holds nothing, so only a missing non-empty one is a failure.
  if (context == nullptr && size != 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  CryptoHashStart(bank, context);
  *contextHandle = reinterpret_cast<UINTN>(context);
  return EFI_SUCCESS;
}

EFI_STATUS FinishContext(PcrBankRow bank, UINTN contextHandle, TPML_DIGEST_VALUES* digestList) {
  UINT8 digest[kMaxDigestSize];
  ZeroMem(digest, sizeof(digest));
  CryptoHashFinish(bank, reinterpret_cast<void*>(contextHandle), digest);
  digestList->count = 1;
  digestList->digests[0].hashAlg = PcrBankTable[bank].AlgorithmId;
  // Only the bank's own digest size is copied, 32 bytes for SHA-256; the rest of the entry's
  // buffer keeps its earlier content.
  CopyMem(digestList->digests[0].digest, digest, PcrBankTable[bank].DigestSize);
  return EFI_SUCCESS;
}

// The three operations of the instance of one bank.
template <PcrBankRow Bank> EFI_STATUS EFIAPI Init(UINTN* contextHandle) {
  return InitContext(Bank, contextHandle);
}

template <PcrBankRow Bank>
EFI_STATUS EFIAPI Update(UINTN contextHandle, const void* data, UINT32 dataLength) {
  CryptoHashFeed(Bank, reinterpret_cast<void*>(contextHandle), data, dataLength);
  return EFI_SUCCESS;
}

template <PcrBankRow Bank>
EFI_STATUS EFIAPI Final(UINTN contextHandle, TPML_DIGEST_VALUES* digestList) {
  return FinishContext(Bank, contextHandle, digestList);
}

template <PcrBankRow Bank>
constexpr HashInstanceDescriptor kInstance = {PcrBankTable[Bank].HashGuid, Init<Bank>, Update<Bank>,
                                              Final<Bank>};

} // namespace

// constinit makes the build fail if a descriptor would need code run at load time to fill it.
constinit const HashInstanceDescriptor Sha1Instance = kInstance<kPcrBankSha1>;
constinit const HashInstanceDescriptor Sha256Instance = kInstance<kPcrBankSha256>;
constinit const HashInstanceDescriptor Sha384Instance = kInstance<kPcrBankSha384>;
constinit const HashInstanceDescriptor Sha512Instance = kInstance<kPcrBankSha512>;
