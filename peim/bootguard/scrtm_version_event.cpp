/*
 * Builds the event that records the startup ACM's version for PCR 0. RecordScrtmVersion copies six
 * version bytes from flash, spells them as hexadecimal text, and passes that text to
 * HashScrtmVersion for one digest per selected bank. The same 26 bytes are hashed and logged, so
 * the digests can be recomputed from the event data.
 */
#include "peim/arch/hw.h"
#include "peim/bootguard/boot_guard_events.h"
#include "peim/bootguard/boot_guard_flash.h"
#include "peim/hash/crypto_services.h"
#include "peim/measurement/measurement.h"
#include "peim/platform/pei_access.h"
#include "peim/support/hex_format.h"
#include "peim/support/memory.h"

namespace {

constexpr UINT32 kVersionBytes = 6; // AcmDate, then AcmSvn

} // namespace

void HashScrtmVersion(const UINT8* text, UINT32 banks, TPML_DIGEST_VALUES* digests) {
  ZeroMem(digests, sizeof(*digests));
  for (const PcrBankRow row : kAcmDigestBanks) {
    if ((banks & PcrBankTable[row].Bit) == 0) {
      continue;
    }
    // The count doubles as the next free slot, so skipped banks leave no gap: with only SHA-256
    // and SM3 active, they take slots 0 and 1.
    TPMT_HA& entry = digests->digests[digests->count];
    // Without a context the entry keeps its all-zero digest.
    void* context = PeiAllocatePool(CryptoHashContextSize(row));
    if (context != nullptr) {
      CryptoHashStart(row, context);
      CryptoHashFeed(row, context, text, kScrtmVersionEventSize);
      CryptoHashFinish(row, context, entry.digest);
    }
    entry.hashAlg = PcrBankTable[row].AlgorithmId;
    ++digests->count;
  }
}

EFI_STATUS RecordScrtmVersion(UINT32 activeBanks, UINT32 startupAcm) {
  // An ACM whose version fields would lie past the top of the address space is none.
  if (startupAcm == 0 || !PhysRangeFits(startupAcm, kAcmSvnOffset + 2)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 version[kVersionBytes];
  // The range check reaches byte 30 of the header, so it covers the date at bytes 20 to 23 too.
  CopyFromPhys(version, startupAcm + kAcmDateOffset, 4);
  CopyFromPhys(version + 4, startupAcm + kAcmSvnOffset, 2);

  CHAR16 text[kScrtmVersionEventSize / 2];
  // The loop fills text[0] to text[11]; text[12] stays zero as the terminator and is hashed with
  // the digits.
  ZeroMem(text, sizeof(text));
  for (UINT32 i = 0; i < kVersionBytes; ++i) {
    CHAR16 digits[3];
    FormatHexByteUtf16(digits, version[i]);
    text[2 * i] = digits[0];
    text[2 * i + 1] = digits[1];
  }

  TPML_DIGEST_VALUES digests;
  HashScrtmVersion(reinterpret_cast<const UINT8*>(text), activeBanks, &digests);
  TCG_PCR_EVENT_HDR header = EventHeader(0, EV_S_CRTM_VERSION, kScrtmVersionEventSize);
  return LogEventRecords(digests, &header, reinterpret_cast<const UINT8*>(text));
}
