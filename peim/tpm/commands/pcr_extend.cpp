// TPM2_PCR_Extend: one digest per bank into one PCR.
#include "peim/support/memory.h"
#include "peim/tpm/commands/tpm_commands.h"
#include "peim/tpm/commands/tpm_wire.h"

namespace {

constexpr UINT32 kDigestCountOffset = kSessionParametersOffset;
constexpr UINT32 kDigestsOffset = kDigestCountOffset + 4;
// Five entries of the largest digest.
constexpr UINT32 kMaxCommandSize =
    kDigestsOffset + kDigestListCapacity * (sizeof(TPM_ALG_ID) + kMaxDigestSize);
constexpr UINT32 kResponseCapacity = 147;

} // namespace

// A list claiming more than five entries comes from outside the module and is refused with
// EFI_INVALID_PARAMETER before anything is sent: it holds no more than five.
EFI_STATUS PcrExtendCommand(UINT32 pcrIndex, const TPML_DIGEST_VALUES& digests) {
  if (digests.count > kDigestListCapacity) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 command[kMaxCommandSize];
  WriteSessionCommandStart(command, TPM_CC_PCR_Extend, pcrIndex);
  WriteBe32(command + kDigestCountOffset, digests.count);

  UINT32 size = kDigestsOffset;
  for (UINT32 i = 0; i < digests.count; ++i) {
    const TPMT_HA& entry = digests.digests[i];
    UINT16 digestSize = AlgorithmDigestSize(entry.hashAlg);
    if (digestSize == 0) {
      return EFI_DEVICE_ERROR;
    }
    WriteBe16(command + size, entry.hashAlg);
    CopyMem(command + size + sizeof(TPM_ALG_ID), entry.digest, digestSize);
    size += sizeof(TPM_ALG_ID) + digestSize;
  }
  WriteBe32(command + kCommandSizeOffset, size);

  UINT8 response[kResponseCapacity];
  UINT32 responseSize;
  return ExecuteBoundedCommand(size, command, response, kResponseCapacity, &responseSize);
}
