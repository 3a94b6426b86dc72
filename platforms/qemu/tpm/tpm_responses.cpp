/*
 * Parses the bodies of two TPM responses through a reader that checks each read against the bytes
 * left. The first wrong or missing field ends a parse with false, and count may by then cover
 * entries already stored, so callers use the results only on true. Digests are returned as
 * pointers into the caller's bytes, not as copies.
 */
#include "platforms/qemu/tpm/tpm_responses.h"

namespace qemu {
namespace {

constexpr uint32_t TPM_CAP_PCRS = 0x00000005;
constexpr uint32_t PcrSelectBytes = 3;

// at_ never passes length_, so length_ - at_ cannot wrap, and comparing it with n avoids the
// overflow that at_ + n could have. A failed multi-byte read may leave the position partly
// advanced.
class Reader {
public:
  Reader(const uint8_t* bytes, uint32_t length) : bytes_(bytes), length_(length) {}
  bool U8(uint8_t& v) {
    if (length_ - at_ < 1) {
      return false;
    }
    v = bytes_[at_++];
    return true;
  }
  bool U16(uint16_t& v) {
    uint8_t a, b;
    if (!U8(a) || !U8(b)) {
      return false;
    }
    v = static_cast<uint16_t>((a << 8) | b);
    return true;
  }
  bool U32(uint32_t& v) {
    uint16_t a, b;
    if (!U16(a) || !U16(b)) {
      return false;
    }
    v = (uint32_t{a} << 16) | b;
    return true;
  }
  bool Take(uint32_t n, const uint8_t*& at) {
    if (length_ - at_ < n) {
      return false;
    }
    at = bytes_ + at_;
    at_ += n;
    return true;
  }

private:
  const uint8_t* bytes_;
  uint32_t length_;
  uint32_t at_ = 0;
};

} // namespace

bool ReadActiveBanks(const uint8_t* body, uint32_t size, uint16_t (&banks)[MaxReportedBanks],
                     uint32_t& count) {
  Reader r(body, size);
  uint8_t moreData;
  uint32_t capability, selections;
  count = 0;
  if (!r.U8(moreData) || !r.U32(capability) || capability != TPM_CAP_PCRS || !r.U32(selections)) {
    return false;
  }
  // The selection count comes from the response and has no limit of its own; each round needs at
  // least 3 bytes, so a false count soon runs out of data.
  for (uint32_t i = 0; i < selections; ++i) {
    uint16_t algorithm;
    uint8_t selectSize;
    const uint8_t* select;
    if (!r.U16(algorithm) || !r.U8(selectSize) || !r.Take(selectSize, select)) {
      return false;
    }
    bool any = false;
    for (uint32_t b = 0; b < selectSize; ++b) {
      any = any || select[b] != 0;
    }
    // A bank with an all-zero or empty selection is not active and takes no slot, so only active
    // banks count toward the limit.
    if (any) {
      if (count == MaxReportedBanks) {
        return false;
      }
      banks[count++] = algorithm;
    }
  }
  return true;
}

bool ReadPcrValues(const uint8_t* body, uint32_t size, uint16_t algorithm,
                   PcrValue (&values)[PcrsPerRead], uint32_t& count) {
  Reader r(body, size);
  uint32_t updateCounter, selections, digests;
  uint16_t selectedAlgorithm;
  uint8_t selectSize;
  const uint8_t* select;
  count = 0;
  if (!r.U32(updateCounter) || !r.U32(selections) || selections != 1 || !r.U16(selectedAlgorithm) ||
      selectedAlgorithm != algorithm || !r.U8(selectSize) || selectSize > PcrSelectBytes ||
      !r.Take(selectSize, select) || !r.U32(digests) || digests > PcrsPerRead) {
    return false;
  }
  // Bit n of byte b stands for PCR 8 * b + n, so the selection 00 FF 00 gives PCRs 8 to 15. The
  // digests carry no index and are matched to the set bits in ascending order. Stopping at
  // digests, checked above to be at most 8, keeps values in bounds.
  for (uint32_t pcr = 0; pcr < selectSize * 8u && count < digests; ++pcr) {
    if ((select[pcr / 8] & (1u << (pcr % 8))) == 0) {
      continue;
    }
    PcrValue& value = values[count];
    value.Pcr = pcr;
    if (!r.U16(value.Size) || !r.Take(value.Size, value.Digest)) {
      return false;
    }
    ++count;
  }
  // Each digest answers one selected PCR.
  return count == digests;
}

} // namespace qemu
