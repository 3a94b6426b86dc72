// The registry of hash instances kept in a GUID HOB, and multi-bank hashing with the PCR extend.
#pragma once

#include "peim/base/efi_types.h"
#include "peim/tpm/commands/digest_list.h"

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

inline constexpr EFI_GUID kSharedRegistryOwner = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr UINT32 kMaxHashInstances = 5;

struct HashRegistryRecord {
  EFI_GUID OwnerGuid;
  UINT32 InstanceCount;
  HashInstanceDescriptor Instances[kMaxHashInstances];
  UINT32 RegisteredMask;
};

#if defined(MB_IMAGE_BUILD) || defined(__i386__)
static_assert(sizeof(HashInstanceDescriptor) == 28);
static_assert(offsetof(HashInstanceDescriptor, Init) == 16);
static_assert(offsetof(HashInstanceDescriptor, Update) == 20);
static_assert(offsetof(HashInstanceDescriptor, Final) == 24);
static_assert(sizeof(HashRegistryRecord) == 164);
static_assert(offsetof(HashRegistryRecord, InstanceCount) == 16);
static_assert(offsetof(HashRegistryRecord, Instances) == 20);
static_assert(offsetof(HashRegistryRecord, RegisteredMask) == 160);
#endif

// The bank whose hash GUID (PcrBankTable, all 16 bytes) the GUID is; 0 when it is none.
UINT32 BankMaskFromGuid(const EFI_GUID& algorithm);
// The first HashRegistryHob carrying owner, in HOB-list order; HOBs too short to hold a record
// are passed over.
HashRegistryRecord* FindHashRegistry(const EFI_GUID& owner);
// A new zeroed record carrying owner, or null when its HOB cannot be created.
HashRegistryRecord* CreateHashRegistry(const EFI_GUID& owner);
// Once per run, before any registration: refreshes the shared record, empties this module's own
// record and sets RegisteredHashBitmap to 0.
EFI_STATUS InitHashRegistry();
// Copies the descriptor into this module's own record when its bank may be used.
EFI_STATUS RegisterHashInstance(const HashInstanceDescriptor& descriptor);

// The address of one context-handle slot per registered instance, at the instance's index.
typedef UINTN* BankHashHandle;

// Starts a context in every registered instance whose bank is active. A failed allocation of the
// handle array or of a context is EFI_OUT_OF_RESOURCES, and the handle is then not written.
EFI_STATUS BankHashStart(BankHashHandle* handle);
EFI_STATUS BankHashUpdate(BankHashHandle handle, const void* data, UINT32 dataLength);
// Finishes every active instance's digest into digests (cleared first, registration order) and
// sends one TPM2_PCR_Extend of the list; returns the extend's status.
EFI_STATUS BankHashFinishAndExtend(BankHashHandle handle, UINT32 pcrIndex,
                                   TPML_DIGEST_VALUES* digests);
// Multi-bank hash of data in every registered instance whose bank is active, then one
// TPM2_PCR_Extend of the collected digests. When a hash cannot be started nothing is extended.
EFI_STATUS BankHashAndExtend(UINT32 pcrIndex, const void* data, UINT32 dataLength,
                             TPML_DIGEST_VALUES* digests);
