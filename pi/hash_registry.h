#pragma once

// The hash-interface registry record, the data of a HashRegistryHob: one record per owning module
// (the all-zero owner is the record shared by every module), listing the hash instances that
// module registered.

#include "pi/base.h"
#include "pi/digest_list.h"

namespace pi {

// A hash context, created by an instance's Init.
using HashHandle = void*;

using HashInitFunction = EfiApi<Status(HashHandle* Context)>;
using HashUpdateFunction =
    EfiApi<Status(HashHandle Context, const void* Data, uint32_t DataLength)>;
// Writes a one-entry digest list holding the finished digest.
using HashFinalFunction = EfiApi<Status(HashHandle Context, TPML_DIGEST_VALUES* DigestList)>;

struct HashInstanceDescriptor {
  Guid AlgorithmGuid; // UEFI hash-algorithm GUID
  HashInitFunction Init;
  HashUpdateFunction Update;
  HashFinalFunction Final;
};

inline constexpr uint32_t HashRegistryCapacity = 5;

struct HashRegistryRecord {
  Guid OwnerGuid;         // the owning module, or SharedHashRegistryOwner
  uint32_t InstanceCount; // valid entries of Instances, in registration order
  HashInstanceDescriptor Instances[HashRegistryCapacity];
  BankMask RegisteredMask; // banks of the registered instances
};

inline constexpr Guid SharedHashRegistryOwner{};

static_assert(offsetof(HashInstanceDescriptor, Init) == 16);
static_assert(offsetof(HashInstanceDescriptor, Update) == 16 + sizeof(void*));
static_assert(offsetof(HashInstanceDescriptor, Final) == 16 + 2 * sizeof(void*));
static_assert(sizeof(HashInstanceDescriptor) == 16 + 3 * sizeof(void*));
static_assert(offsetof(HashRegistryRecord, InstanceCount) == 16);
static_assert(sizeof(void*) != 4 || (sizeof(HashInstanceDescriptor) == 28 &&
                                     offsetof(HashRegistryRecord, Instances) == 20 &&
                                     offsetof(HashRegistryRecord, RegisteredMask) == 160 &&
                                     sizeof(HashRegistryRecord) == 164));
static_assert(sizeof(void*) != 8 || (sizeof(HashInstanceDescriptor) == 40 &&
                                     offsetof(HashRegistryRecord, Instances) == 24 &&
                                     offsetof(HashRegistryRecord, RegisteredMask) == 224 &&
                                     sizeof(HashRegistryRecord) == 232));

} // namespace pi
