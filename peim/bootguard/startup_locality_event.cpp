/*
 * Builds an EV_NO_ACTION record for PCR 0 that carries the given startup locality, with a zeroed
 * digest for each active bank, and hands it to LogEventRecords.
 */
#include "peim/bootguard/boot_guard_events.h"
#include "peim/measurement/measurement.h"
#include "peim/support/memory.h"

namespace {

static_assert(kPcrBankCount <= kDigestListCapacity);

constexpr char kStartupLocalitySignature[] = "StartupLocality";
// The array size counts the terminating NUL: 16 signature bytes plus one locality byte make 17.
static_assert(sizeof(kStartupLocalitySignature) + 1 == kStartupLocalityEventSize);

} // namespace

EFI_STATUS RecordStartupLocality(UINT8 locality, UINT32 activeBanks) {
  TPML_DIGEST_VALUES digests;
  ZeroMem(&digests, sizeof(digests));
  for (const PcrBank& bank : PcrBankTable) {
    if ((activeBanks & bank.Bit) != 0) {
      digests.digests[digests.count].hashAlg = bank.AlgorithmId;
      ++digests.count;
    }
  }
  TCG_PCR_EVENT_HDR header = EventHeader(0, EV_NO_ACTION, kStartupLocalityEventSize);
  UINT8 data[kStartupLocalityEventSize];
  CopyMem(data, kStartupLocalitySignature, sizeof(kStartupLocalitySignature));
  data[kStartupLocalityEventSize - 1] = locality;
  return LogEventRecords(digests, &header, data);
}
