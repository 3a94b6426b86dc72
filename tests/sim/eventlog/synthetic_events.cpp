/*
 * Builds events and raw bytes that the event log tests use as input and as expected values. Byte
 * helpers feed the event builders, which hash their data with OpenSSL once for each bank in a
 * mask, and SampleBoot joins the results into one boot sequence. Nothing is shared between calls,
 * so equal arguments give equal events. Tests pick events out of SampleBoot by index, so its order
 * is part of what they rely on.
 */
#include "tests/sim/eventlog/synthetic_events.h"

#include <openssl/evp.h>

#include <stdexcept>
#include <string>

namespace eventlog_test {
namespace {

// OpenSSL's names, so that expected digests do not come from the digest map under test.
const char* OpenSslName(uint16_t algorithm) {
  switch (algorithm) {
  case pi::TPM_ALG_SHA1:
    return "SHA1";
  case pi::TPM_ALG_SHA256:
    return "SHA256";
  case pi::TPM_ALG_SHA384:
    return "SHA384";
  case pi::TPM_ALG_SHA512:
    return "SHA512";
  case pi::TPM_ALG_SM3_256:
    return "SM3";
  default:
    // An unknown algorithm stops the test here instead of passing a made-up name on to OpenSSL.
    throw std::invalid_argument("no OpenSSL name for algorithm " + std::to_string(algorithm));
  }
}

} // namespace

Bytes Digest(uint16_t algorithm, const Bytes& data) {
  const EVP_MD* md = EVP_get_digestbyname(OpenSslName(algorithm));
  // The buffer has room for the largest digest OpenSSL produces and is then cut to the length it
  // reports, for example 20 bytes for SHA-1.
  Bytes digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest.data(), &length, md, nullptr);
  digest.resize(length);
  return digest;
}

Bytes Concat(const Bytes& a, const Bytes& b) {
  Bytes joined = a;
  joined.insert(joined.end(), b.begin(), b.end());
  return joined;
}

Bytes Utf16(const std::string& text) {
  Bytes units;
  for (char c : text) {
    // Correct for ASCII only: each character becomes one unit with a zero high byte, so "15" gives
    // 31 00 35 00 and then the two-byte terminator.
    units.push_back(static_cast<uint8_t>(c));
    units.push_back(0);
  }
  units.push_back(0);
  units.push_back(0);
  return units;
}

Bytes LittleEndian(uint64_t value, size_t width) {
  Bytes bytes;
  for (size_t i = 0; i < width; ++i) {
    // Lowest byte first, so 37 in width 4 gives 25 00 00 00. Higher bytes that do not fit are
    // dropped, and the width must not exceed 8, since shifting a 64-bit value by 64 is undefined.
    bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  return bytes;
}

Event MeasuredEvent(uint32_t pcr, uint32_t type, const Bytes& data, uint32_t bank_mask) {
  Event event{pcr, type, {}, data};
  for (const eventlog::AlgorithmSize& bank : eventlog::AlgorithmsOfBankMask(bank_mask)) {
    // Digests follow the bank order of AlgorithmsOfBankMask, so with mask 0x03 digests[1] is
    // SHA-256.
    event.digests.push_back({bank.id, Digest(bank.id, data)});
  }
  return event;
}

Event StartupLocalityEvent(uint8_t locality, uint32_t bank_mask) {
  const std::string signature = "StartupLocality";
  Bytes data(signature.begin(), signature.end());
  data.push_back(0);
  data.push_back(locality);
  Event event{0, pi::EV_NO_ACTION, {}, data};
  for (const eventlog::AlgorithmSize& bank : eventlog::AlgorithmsOfBankMask(bank_mask)) {
    // Zeros instead of a hash, since an EV_NO_ACTION event is not extended. Each has its bank's
    // full size because the reader and the exporter rely on declared sizes.
    event.digests.push_back({bank.id, Bytes(bank.digest_size, 0)});
  }
  return event;
}

Event ScrtmVersionEvent(uint32_t bank_mask) {
  return MeasuredEvent(0, pi::EV_S_CRTM_VERSION, Utf16("150321200200"), bank_mask);
}

Event SeparatorEvent(uint32_t pcr, uint32_t bank_mask) {
  return MeasuredEvent(pcr, pi::EV_SEPARATOR, LittleEndian(0, 4), bank_mask);
}

Event FirmwareBlobEvent(uint32_t bank_mask) {
  // An 8-byte base address and an 8-byte length; the two add up to 0x100000000, so the blob ends
  // exactly at 4 GiB.
  const Bytes blob = Concat(LittleEndian(0xFFC00000, 8), LittleEndian(0x400000, 8));
  Event event = MeasuredEvent(0, pi::EV_EFI_PLATFORM_FIRMWARE_BLOB, Bytes(128, 0x5A), bank_mask);
  // Replaced only after hashing: the digest covers the 128 firmware bytes, while the event records
  // just where they lie. The digest of this event therefore cannot be recomputed from its data.
  event.data = blob;
  return event;
}

std::vector<Event> SampleBoot(uint8_t locality, uint32_t bank_mask) {
  // StartupLocality has to come before the first extend of PCR 0, or replay reports the log as
  // malformed.
  std::vector<Event> events = {StartupLocalityEvent(locality, bank_mask),
                               ScrtmVersionEvent(bank_mask), FirmwareBlobEvent(bank_mask)};
  for (uint32_t pcr = 0; pcr < 8; ++pcr) {
    events.push_back(SeparatorEvent(pcr, bank_mask));
  }
  return events;
}

Bytes EncodeSpecIdEvent(const eventlog::SpecIdEvent& spec_id) {
  const std::string signature = "Spec ID Event03";
  Bytes out(signature.begin(), signature.end());
  out.push_back(0);
  out = Concat(out, LittleEndian(spec_id.platform_class, 4));
  out = Concat(out, {spec_id.spec_version_minor, spec_id.spec_version_major, spec_id.spec_errata,
                     spec_id.uintn_size});
  // The count is taken from the list, so it always agrees with the entries below. Tests that need
  // a wrong count patch the bytes afterwards.
  out = Concat(out, LittleEndian(spec_id.algorithms.size(), 4));
  for (const eventlog::AlgorithmSize& algorithm : spec_id.algorithms) {
    out =
        Concat(Concat(out, LittleEndian(algorithm.id, 2)), LittleEndian(algorithm.digest_size, 2));
  }
  // The size field is a single byte, so vendor_info may hold at most 255 bytes.
  out.push_back(static_cast<uint8_t>(spec_id.vendor_info.size()));
  return Concat(out, spec_id.vendor_info);
}

} // namespace eventlog_test
