#include "peim/hash/hash_instances.h"

#include "peim/hash/crypto_services.h"
#include "peim/platform/pei_access.h"
#include "peim/support/memory.h"

namespace {

// The call-throughs and digest of one algorithm.
struct InstanceAlgorithm {
  UINT32 (*ContextSize)();
  BOOLEAN (*Start)(void* context);
  BOOLEAN (*Feed)(void* context, const void* data, UINT32 dataLength);
  BOOLEAN (*Finish)(void* context, UINT8* digest);
  TPM_ALG_ID AlgorithmId;
  UINT16 DigestSize;
};

constexpr InstanceAlgorithm kSha1 = {Sha1ContextSize, Sha1Start,    Sha1Feed,
                                     Sha1Finish,      TPM_ALG_SHA1, 20};
constexpr InstanceAlgorithm kSha256 = {Sha256ContextSize, Sha256Start,    Sha256Feed,
                                       Sha256Finish,      TPM_ALG_SHA256, 32};
constexpr InstanceAlgorithm kSha384 = {Sha384ContextSize, Sha384Start,    Sha384Feed,
                                       Sha384Finish,      TPM_ALG_SHA384, 48};
constexpr InstanceAlgorithm kSha512 = {Sha512ContextSize, Sha512Start,    Sha512Feed,
                                       Sha512Finish,      TPM_ALG_SHA512, 64};

EFI_STATUS InitContext(const InstanceAlgorithm& algorithm, UINTN* contextHandle) {
  const UINT32 size = algorithm.ContextSize();
  void* context = PeiAllocatePool(size);
  // A context of size 0 holds nothing, so only a missing non-empty one is a failure.
  if (context == nullptr && size != 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  algorithm.Start(context);
  *contextHandle = reinterpret_cast<UINTN>(context);
  return EFI_SUCCESS;
}

EFI_STATUS FeedContext(const InstanceAlgorithm& algorithm, UINTN contextHandle, const void* data,
                       UINT32 dataLength) {
  algorithm.Feed(reinterpret_cast<void*>(contextHandle), data, dataLength);
  return EFI_SUCCESS;
}

EFI_STATUS FinishContext(const InstanceAlgorithm& algorithm, UINTN contextHandle,
                         TPML_DIGEST_VALUES* digestList) {
  UINT8 digest[kMaxDigestSize];
  ZeroMem(digest, sizeof(digest));
  algorithm.Finish(reinterpret_cast<void*>(contextHandle), digest);
  digestList->count = 1;
  digestList->digests[0].hashAlg = algorithm.AlgorithmId;
  CopyMem(digestList->digests[0].digest, digest, algorithm.DigestSize);
  return EFI_SUCCESS;
}

#define MB_HASH_INSTANCE_OPERATIONS(Name, algorithm)                                               \
  EFI_STATUS EFIAPI Name##Init(UINTN* contextHandle) {                                             \
    return InitContext(algorithm, contextHandle);                                                  \
  }                                                                                                \
  EFI_STATUS EFIAPI Name##Update(UINTN contextHandle, const void* data, UINT32 dataLength) {       \
    return FeedContext(algorithm, contextHandle, data, dataLength);                                \
  }                                                                                                \
  EFI_STATUS EFIAPI Name##Final(UINTN contextHandle, TPML_DIGEST_VALUES* digestList) {             \
    return FinishContext(algorithm, contextHandle, digestList);                                    \
  }

MB_HASH_INSTANCE_OPERATIONS(Sha1, kSha1)
MB_HASH_INSTANCE_OPERATIONS(Sha256, kSha256)
MB_HASH_INSTANCE_OPERATIONS(Sha384, kSha384)
MB_HASH_INSTANCE_OPERATIONS(Sha512, kSha512)
#undef MB_HASH_INSTANCE_OPERATIONS

} // namespace

const HashInstanceDescriptor Sha1Instance = {EFI_HASH_ALGORITHM_SHA1_GUID, Sha1Init, Sha1Update,
                                             Sha1Final};
const HashInstanceDescriptor Sha256Instance = {EFI_HASH_ALGORITHM_SHA256_GUID, Sha256Init,
                                               Sha256Update, Sha256Final};
const HashInstanceDescriptor Sha384Instance = {EFI_HASH_ALGORITHM_SHA384_GUID, Sha384Init,
                                               Sha384Update, Sha384Final};
const HashInstanceDescriptor Sha512Instance = {EFI_HASH_ALGORITHM_SHA512_GUID, Sha512Init,
                                               Sha512Update, Sha512Final};
