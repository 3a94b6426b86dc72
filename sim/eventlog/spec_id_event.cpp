/*
 * Decodes the structure that opens a crypto-agile log and declares its banks. Fields are read
 * strictly in layout order, since each read moves the reader on to the next. The algorithm list it
 * returns is what the log reader later uses to size every digest, so repeated entries and wrong
 * sizes for known algorithms are refused here, before any event depends on them.
 */
#include "sim/eventlog/spec_id_event.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace eventlog {
namespace {

// 15 characters and a terminating zero, all compared.
constexpr std::array<uint8_t, 16> kSignature = {'S', 'p', 'e', 'c', ' ', 'I', 'D', ' ',
                                                'E', 'v', 'e', 'n', 't', '0', '3', 0};
constexpr size_t kAlgorithmEntrySize = 4;

// Makes signature bytes fit for an error message: stops at the first zero and shows anything
// outside printable ASCII as '?', so 41 0A 42 00 becomes "A?B".
std::string Printable(std::span<const uint8_t> bytes) {
  std::string text;
  for (uint8_t byte : bytes) {
    if (byte == 0) {
      break;
    }
    text += (byte >= 0x20 && byte < 0x7F) ? static_cast<char>(byte) : '?';
  }
  return text;
}

} // namespace

SpecIdEvent DecodeSpecIdEvent(ByteReader& reader) {
  const size_t signature_offset = reader.offset();
  std::span<const uint8_t> signature = reader.Take(kSignature.size(), "Spec ID signature");
  if (!std::equal(signature.begin(), signature.end(), kSignature.begin())) {
    reader.FailAt(signature_offset, "signature \"" + Printable(signature) +
                                        "\" is not \"Spec ID Event03\": not a crypto-agile log");
  }
  SpecIdEvent spec_id;
  spec_id.platform_class = reader.U32("platformClass");
  // The minor version is stored before the major one, so these reads must not be swapped.
  spec_id.spec_version_minor = reader.U8("specVersionMinor");
  spec_id.spec_version_major = reader.U8("specVersionMajor");
  spec_id.spec_errata = reader.U8("specErrata");
  spec_id.uintn_size = reader.U8("uintnSize");
  const size_t count_offset = reader.offset();
  const uint32_t count = reader.U32("numberOfAlgorithms");
  // An entry is a 2-byte id and a 2-byte size. Dividing avoids overflow for huge counts: with 10
  // bytes left, 10 / 4 allows 2 entries.
  if (count > reader.remaining() / kAlgorithmEntrySize) {
    reader.FailAt(count_offset, "numberOfAlgorithms " + std::to_string(count) +
                                    " exceeds what the Spec ID event holds");
  }
  for (uint32_t i = 0; i < count; ++i) {
    // Both errors below point at the start of the entry, not at the position after it.
    const size_t entry_offset = reader.offset();
    AlgorithmSize algorithm{reader.U16("algorithmId"), 0};
    algorithm.digest_size = reader.U16("digestSize");
    const bool repeated =
        std::any_of(spec_id.algorithms.begin(), spec_id.algorithms.end(),
                    [&](const AlgorithmSize& seen) { return seen.id == algorithm.id; });
    // Lookups by id take the first match, so a second entry with another size would be silently
    // ignored.
    if (repeated) {
      reader.FailAt(entry_offset, AlgorithmName(algorithm.id) + " is declared twice");
    }
    // An algorithm missing from the table is accepted with the size it declares; only known ones
    // can be checked.
    const pi::HashAlgorithm* known = pi::FindAlgorithmById(algorithm.id);
    if (known != nullptr && known->DigestSize != algorithm.digest_size) {
      reader.FailAt(entry_offset, std::string(known->ReportName) +
                                      " is declared with digest size " +
                                      std::to_string(algorithm.digest_size) + ", not " +
                                      std::to_string(known->DigestSize));
    }
    spec_id.algorithms.push_back(algorithm);
  }
  // The size is a single byte, so vendorInfo holds at most 255 bytes; zero leaves it empty.
  const uint8_t vendor_size = reader.U8("vendorInfoSize");
  std::span<const uint8_t> vendor = reader.Take(vendor_size, "vendorInfo");
  spec_id.vendor_info.assign(vendor.begin(), vendor.end());
  return spec_id;
}

} // namespace eventlog
