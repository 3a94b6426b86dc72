/*
 * Keeps hash instances in GUID HOBs, one record per owner GUID, and mirrors the registered banks
 * in a configuration token. InitHashRegistry resets that state; each later registration checks the
 * bank against the active mask, finds or creates the module's record and adds the descriptor with
 * its bank bit. Nothing is held in variables, so every call looks the record and token up again.
 */
#include "peim/hash/hash_registry.h"

#include "peim/platform/config_tokens.h"
#include "peim/platform/pei_access.h"
#include "peim/support/guid.h"
#include "peim/support/memory.h"

UINT32 BankMaskFromGuid(const EFI_GUID& algorithm) {
  for (const PcrBank& bank : PcrBankTable) {
    if (GuidEquals(bank.HashGuid, algorithm)) {
      return bank.Bit;
    }
  }
  return 0;
}

HashRegistryRecord* FindHashRegistry(const EFI_GUID& owner) {
  // Other modules build these HOBs too: one too short for a record is not read as one.
  constexpr UINT32 kRecordHobLength = sizeof(EFI_HOB_GUID_TYPE) + sizeof(HashRegistryRecord);
  // The search resumes behind the HOB just examined: FindNextGuidHob tests its starting HOB first
  // and would otherwise return the same one forever.
  for (EFI_HOB_GUID_TYPE* hob = FindGuidHob(HashRegistryHobGuid); hob != nullptr;
       hob = FindNextGuidHob(HashRegistryHobGuid, NextHob(hob))) {
    auto* record = static_cast<HashRegistryRecord*>(GuidHobData(hob));
    if (hob->Header.HobLength >= kRecordHobLength && GuidEquals(record->OwnerGuid, owner)) {
      return record;
    }
  }
  return nullptr;
}

HashRegistryRecord* CreateHashRegistry(const EFI_GUID& owner) {
  // AddGuidHob returns uncleared data, so the whole record is composed here and copied over it,
  // leaving the count and mask zero.
  HashRegistryRecord image;
  ZeroMem(&image, sizeof(image));
  CopyMem(&image.OwnerGuid, &owner, sizeof(EFI_GUID));
  void* data = AddGuidHob(HashRegistryHobGuid, sizeof(HashRegistryRecord));
  if (data == nullptr) {
    return nullptr;
  }
  CopyMem(data, &image, sizeof(image));
  return static_cast<HashRegistryRecord*>(data);
}

EFI_STATUS InitHashRegistry() {
  HashRegistryRecord* shared = FindHashRegistry(kSharedRegistryOwner);
  if (shared != nullptr) {
    // This must read the token before it is cleared below, or the mask gathered so far would be
    // lost.
    shared->RegisteredMask = TokenGet32(kTokenRegisteredHashBitmap);
  } else if (CreateHashRegistry(kSharedRegistryOwner) == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // On the run from memory the record of the run from flash holds that copy's function
  // addresses; the registrations that follow record those of the running copy.
  if (HashRegistryRecord* own = FindHashRegistry(ModuleIdGuid)) {
    ZeroMem(own->Instances, sizeof(own->Instances));
    own->InstanceCount = 0;
    own->RegisteredMask = 0;
  }
  TokenSet32(kTokenRegisteredHashBitmap, 0);
  return EFI_SUCCESS;
}

EFI_STATUS RegisterHashInstance(const HashInstanceDescriptor& descriptor) {
  const UINT32 mask = BankMaskFromGuid(descriptor.AlgorithmGuid);
  const UINT32 active = TokenGet32(kTokenActiveHashMask);
  // An active mask of 0 restricts nothing. With an active mask of 0x2, a bank of bit 0x1 is
  // refused before any record is created.
  if (active != 0 && (mask & active) == 0) {
    return EFI_UNSUPPORTED;
  }
  HashRegistryRecord* own = FindHashRegistry(ModuleIdGuid);
  if (own == nullptr) {
    own = CreateHashRegistry(ModuleIdGuid);
    if (own == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  const UINT32 count = own->InstanceCount;
  // The capacity test precedes the duplicate test, so a full record answers EFI_OUT_OF_RESOURCES
  // even for an algorithm it already holds.
  if (count >= kMaxHashInstances) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINT32 i = 0; i < count; ++i) {
    if (GuidEquals(own->Instances[i].AlgorithmGuid, descriptor.AlgorithmGuid)) {
      return EFI_ALREADY_STARTED;
    }
  }
  // Bits accumulate: 0x1 in the token and a mask of 0x2 store 0x3 in both places.
  const UINT32 registered = TokenGet32(kTokenRegisteredHashBitmap) | mask;
  own->RegisteredMask = registered;
  TokenSet32(kTokenRegisteredHashBitmap, registered);
  CopyMem(&own->Instances[count], &descriptor, sizeof(HashInstanceDescriptor));
  own->InstanceCount = count + 1;
  return EFI_SUCCESS;
}
