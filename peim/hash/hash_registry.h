// The registry of hash instances kept in a GUID HOB, and multi-bank hashing with the PCR extend.
#pragma once

#include "core/platform/efi_types.h"
#include "tpm/commands/digest_list.h"

typedef EFI_STATUS(EFIAPI* HASH_INIT)(UINTN* ContextHandle);
typedef EFI_STATUS(EFIAPI* HASH_UPDATE)(UINTN ContextHandle, const void* Data, UINT32 DataLength);
typedef EFI_STATUS(EFIAPI* HASH_FINAL)(UINTN ContextHandle, TPML_DIGEST_VALUES* DigestList);

struct HashInstanceDescriptor {
  EFI_GUID AlgorithmGuid;
  HASH_INIT Init;
  HASH_UPDATE Update;
  HASH_FINAL Final;
};

// {84681C08-6873-46F3-8BB7-AB661895A1B3}
inline constexpr EFI_GUID HashRegistryHobGuid = {
    0x84681C08, 0x6873, 0x46F3, {0x8B, 0xB7, 0xAB, 0x66, 0x18, 0x95, 0xA1, 0xB3}};

struct HashRegistryRecord {
  EFI_GUID OwnerGuid;
  UINT32 InstanceCount;
  HashInstanceDescriptor Instances[5];
  UINT32 RegisteredMask;
};

#if defined(MB_IMAGE_BUILD) || defined(__i386__)
static_assert(sizeof(HashInstanceDescriptor) == 28);
static_assert(sizeof(HashRegistryRecord) == 164);
#endif

UINT32 BankMaskFromGuid(const EFI_GUID& algorithm);
HashRegistryRecord* FindHashRegistry(const EFI_GUID& owner);
HashRegistryRecord* CreateHashRegistry(const EFI_GUID& owner);
EFI_STATUS InitHashRegistry();
EFI_STATUS RegisterHashInstance(const HashInstanceDescriptor& descriptor);
// Multi-bank hash of data in every registered instance whose bank is active, then one
// TPM2_PCR_Extend of the collected digests.
EFI_STATUS BankHashAndExtend(UINT32 pcrIndex, const void* data, UINT32 dataLength,
                             TPML_DIGEST_VALUES* digests);
