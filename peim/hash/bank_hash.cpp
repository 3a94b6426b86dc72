#include "peim/hash/hash_registry.h"
#include "peim/platform/config_tokens.h"
#include "peim/platform/pei_access.h"
#include "peim/support/memory.h"
#include "peim/tpm/commands/tpm_commands.h"

namespace {

// This module's own record when it holds at least one instance, with the number of entries that
// may be read: the record lives in the HOB list, where other modules can reach it.
const HashRegistryRecord* FindUsableRegistry(UINT32* count) {
  const HashRegistryRecord* own = FindHashRegistry(ModuleIdGuid);
  if (own == nullptr || own->InstanceCount == 0) {
    return nullptr;
  }
  *count = own->InstanceCount < kMaxHashInstances ? own->InstanceCount : kMaxHashInstances;
  return own;
}

// ActiveHashMask is read anew for every entry.
bool IsBankActive(const HashInstanceDescriptor& instance) {
  return (BankMaskFromGuid(instance.AlgorithmGuid) & TokenGet32(kTokenActiveHashMask)) != 0;
}

// In a frame of its own: its scratch list is not live beside the extend command's buffers.
[[gnu::noinline]] void FinishDigests(BankHashHandle handle, const HashRegistryRecord& own,
                                     UINT32 count, TPML_DIGEST_VALUES* digests) {
  ZeroMem(digests, sizeof(TPML_DIGEST_VALUES));
  for (UINT32 i = 0; i < count; ++i) {
    const HashInstanceDescriptor& instance = own.Instances[i];
    if (!IsBankActive(instance)) {
      continue;
    }
    // Cleared so that digest bytes past the algorithm's size are zero, not stack contents.
    TPML_DIGEST_VALUES scratch;
    ZeroMem(&scratch, sizeof(scratch));
    // The finish step begins with the data's last part, which is empty: BankHashAndExtend has fed
    // the data whole.
    instance.Update(handle[i], nullptr, 0);
    instance.Final(handle[i], &scratch);
    CopyMem(&digests->digests[digests->count], &scratch.digests[0], sizeof(TPMT_HA));
    digests->count += 1;
  }
}

} // namespace

EFI_STATUS BankHashStart(BankHashHandle* handle) {
  UINT32 count = 0;
  const HashRegistryRecord* own = FindUsableRegistry(&count);
  if (own == nullptr) {
    return EFI_UNSUPPORTED;
  }
  auto* slots = static_cast<UINTN*>(PeiAllocatePool(count * sizeof(UINTN)));
  if (slots == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINT32 i = 0; i < count; ++i) {
    const HashInstanceDescriptor& instance = own->Instances[i];
    // A context that cannot be created would leave a bank without the data's digest.
    if (IsBankActive(instance) && EFI_ERROR(instance.Init(&slots[i]))) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  *handle = slots;
  return EFI_SUCCESS;
}

EFI_STATUS BankHashUpdate(BankHashHandle handle, const void* data, UINT32 dataLength) {
  UINT32 count = 0;
  const HashRegistryRecord* own = FindUsableRegistry(&count);
  if (own == nullptr) {
    return EFI_UNSUPPORTED;
  }
  for (UINT32 i = 0; i < count; ++i) {
    const HashInstanceDescriptor& instance = own->Instances[i];
    if (IsBankActive(instance)) {
      instance.Update(handle[i], data, dataLength);
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS BankHashFinishAndExtend(BankHashHandle handle, UINT32 pcrIndex,
                                   TPML_DIGEST_VALUES* digests) {
  UINT32 count = 0;
  const HashRegistryRecord* own = FindUsableRegistry(&count);
  if (own == nullptr) {
    return EFI_UNSUPPORTED;
  }
  FinishDigests(handle, *own, count, digests);
  return PcrExtendCommand(pcrIndex, *digests);
}

EFI_STATUS BankHashAndExtend(UINT32 pcrIndex, const void* data, UINT32 dataLength,
                             TPML_DIGEST_VALUES* digests) {
  // Without registered instances this is EFI_UNSUPPORTED; no extend is sent without a hash.
  BankHashHandle handle = nullptr;
  const EFI_STATUS started = BankHashStart(&handle);
  if (EFI_ERROR(started)) {
    return started;
  }
  BankHashUpdate(handle, data, dataLength);
  return BankHashFinishAndExtend(handle, pcrIndex, digests);
}
