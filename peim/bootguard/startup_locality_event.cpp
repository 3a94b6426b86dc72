#include "peim/bootguard/boot_guard_events.h"
#include "peim/measurement/measurement.h"
#include "peim/support/memory.h"

namespace {

struct ZeroDigestBank {
  UINT32 Bank;
  TPM_ALG_ID Algorithm;
};

constexpr ZeroDigestBank kStartupLocalityBanks[] = {
    {kBankSha1, TPM_ALG_SHA1},     {kBankSha256, TPM_ALG_SHA256}, {kBankSha384, TPM_ALG_SHA384},
    {kBankSha512, TPM_ALG_SHA512}, {kBankSm3, TPM_ALG_SM3_256},
};

constexpr char kStartupLocalitySignature[] = "StartupLocality";
static_assert(sizeof(kStartupLocalitySignature) + 1 == kStartupLocalityEventSize);

} // namespace

EFI_STATUS RecordStartupLocality(UINT8 locality, UINT32 activeBanks) {
  TPML_DIGEST_VALUES digests;
  ZeroMem(&digests, sizeof(digests));
  for (const ZeroDigestBank& bank : kStartupLocalityBanks) {
    if ((activeBanks & bank.Bank) != 0 && digests.count < kDigestListCapacity) {
      digests.digests[digests.count].hashAlg = bank.Algorithm;
      ++digests.count;
    }
  }
  TCG_PCR_EVENT_HDR header;
  ZeroMem(&header, sizeof(header));
  header.PCRIndex = 0;
  header.EventType = EV_NO_ACTION;
  header.EventSize = kStartupLocalityEventSize;
  UINT8 data[kStartupLocalityEventSize];
  CopyMem(data, kStartupLocalitySignature, sizeof(kStartupLocalitySignature));
  data[kStartupLocalityEventSize - 1] = locality;
  return LogEventRecords(digests, &header, data);
}
