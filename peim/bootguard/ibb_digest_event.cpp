#include "peim/arch/hw.h"
#include "peim/bootguard/boot_guard_events.h"
#include "peim/bootguard/boot_guard_flash.h"
#include "peim/measurement/measurement.h"
#include "peim/support/memory.h"

namespace {

// "Boot Guard Measured IBB" in UTF-16LE, its NUL and two further zero bytes.
constexpr CHAR16 kIbbEventText[kIbbEventSize / 2] = u"Boot Guard Measured IBB";
static_assert(sizeof(u"Boot Guard Measured IBB") == 48);

// Bank of a manifest digest the IBB event can carry; 0 for SHA-1 and unknown ids.
UINT32 IbbDigestBank(TPM_ALG_ID algorithm) {
  for (const PcrBankRow row : kAcmDigestBanks) {
    if (PcrBankTable[row].AlgorithmId == algorithm) {
      return PcrBankTable[row].Bit;
    }
  }
  return 0;
}

bool HoldsAlgorithm(const TPML_DIGEST_VALUES& list, TPM_ALG_ID algorithm) {
  for (UINT32 i = 0; i < list.count && i < kDigestListCapacity; ++i) {
    if (list.digests[i].hashAlg == algorithm) {
      return true;
    }
  }
  return false;
}

// Collects the manifest's usable digests. The list is outside input: of one algorithm only the
// first entry is taken (only that one could be recorded), so at most four entries are collected;
// a digest longer than the 64-byte digest area is cut to it, and the walk ends where an entry
// would run past the top of the physical space.
void CollectIbbDigests(UINT32 activeBanks, UINT32 digestList, TPML_DIGEST_VALUES* raw) {
  const UINT16 count = ReadPhys16(digestList + kDigestListCount);
  UINT64 at = static_cast<UINT64>(digestList) + kDigestListFirstEntry;
  for (UINT32 i = 0; i < count && PhysRangeFits(at, kDigestEntryHeader); ++i) {
    const auto entry = static_cast<UINT32>(at);
    const TPM_ALG_ID algorithm = ReadPhys16(entry);
    const UINT16 size = ReadPhys16(entry + 2);
    const UINT32 bank = IbbDigestBank(algorithm);
    if ((activeBanks & bank) != 0 && !HoldsAlgorithm(*raw, algorithm) &&
        raw->count < kDigestListCapacity) {
      const UINT32 copied = size < kMaxDigestSize ? size : kMaxDigestSize;
      if (!PhysRangeFits(at + kDigestEntryHeader, copied)) {
        return;
      }
      TPMT_HA& taken = raw->digests[raw->count];
      taken.hashAlg = algorithm;
      CopyFromPhys(taken.digest, entry + kDigestEntryHeader, copied);
      ++raw->count;
    }
    at += kDigestEntryHeader + static_cast<UINT64>(size);
  }
}

} // namespace

void OrderDigestsByBank(const TPML_DIGEST_VALUES& source, TPML_DIGEST_VALUES* destination) {
  ZeroMem(destination, sizeof(*destination));
  const UINT32 count = source.count < kDigestListCapacity ? source.count : kDigestListCapacity;
  destination->count = count;
  UINT32 out = 0;
  for (const PcrBank& bank : PcrBankTable) {
    if (out >= count) {
      break;
    }
    for (UINT32 i = 0; i < count; ++i) {
      if (source.digests[i].hashAlg == bank.AlgorithmId) {
        CopyMem(&destination->digests[out], &source.digests[i], sizeof(TPMT_HA));
        ++out;
        break;
      }
    }
  }
}

EFI_STATUS RecordIbbDigests(UINT32 activeBanks, UINT32 bootPolicyManifest, UINT32 digestList) {
  TPML_DIGEST_VALUES raw;
  ZeroMem(&raw, sizeof(raw));
  if (bootPolicyManifest == 0 || digestList == 0) {
    return EFI_INVALID_PARAMETER;
  }
  CollectIbbDigests(activeBanks, digestList, &raw);
  TPML_DIGEST_VALUES ordered;
  OrderDigestsByBank(raw, &ordered);
  TCG_PCR_EVENT_HDR header = EventHeader(0, EV_POST_CODE, kIbbEventSize);
  return LogEventRecords(ordered, &header, reinterpret_cast<const UINT8*>(kIbbEventText));
}
