/*
 * Serialises the Boot Guard structures field by field into the bytes that go into flash. An
 * element is turned into bytes by its own Bytes method and then stored in BootPolicyManifest,
 * which joins such blocks between its header and the signature element. Offsets and lengths are
 * derived from the vectors' sizes, so each SignatureBlockOffset has to agree with what the
 * matching Bytes writes before the signature block. PatternBytes supplies the placeholder keys and
 * signatures.
 */
#include "sim/flash/boot_guard_manifests.h"

#include <openssl/sha.h>
#include <stdexcept>

#include "sim/flash/flash_image.h"

namespace sim {

namespace {

void AppendId(std::vector<uint8_t>& out, std::string_view id) {
  AppendBytes(out, StructureIdBytes(id));
}

// These sizes must equal what the Bytes methods write: 8 ID bytes plus 8 for the Key Manifest, 8
// plus 12 for the Boot Policy Manifest, and 8 plus 4 for the signature element. Adding a field
// without changing them shifts the stated signature offset.
constexpr size_t kKeyManifestHeader = 16;
constexpr size_t kBpmHeader = 20;
constexpr size_t kSignatureElementHeader = 12;

} // namespace

std::array<uint8_t, 8> StructureIdBytes(std::string_view id) {
  // A longer ID would run past the array, and a shorter one would leave zero bytes at its end.
  if (id.size() != 8) {
    throw std::invalid_argument("a structure ID has eight characters");
  }
  std::array<uint8_t, 8> bytes{};
  std::copy(id.begin(), id.end(), bytes.begin());
  return bytes;
}

std::vector<uint8_t> StartupAcmHeader::Bytes() const {
  std::vector<uint8_t> out;
  AppendU16(out, 2);          // ModuleType: chipset ACM
  AppendU16(out, 3);          // ModuleSubType: startup
  AppendU32(out, 0xA1);       // HeaderLen in dwords
  AppendU32(out, 0x00030000); // HeaderVersion
  AppendU16(out, 0);          // ChipsetID
  AppendU16(out, 0);          // Flags
  AppendU32(out, 0x00008086); // ModuleVendor
  AppendU32(out, date);       // offset 20
  // The size is stored in dwords: 0x400 bytes become 0x100.
  AppendU32(out, size_bytes / 4);
  AppendU16(out, svn); // offset 28
  // The fields above take 30 bytes, so the floor of 32 keeps a small size_bytes from cutting them
  // off. The stored size still follows size_bytes.
  out.resize(size_bytes < 32 ? 32 : size_bytes, 0);
  return out;
}

// Joins SHA-256 blocks of the seed and a running counter, then trims the last one: 48 bytes take
// two blocks, cut from 64. For one seed, a shorter result is therefore the start of a longer one.
std::vector<uint8_t> PatternBytes(uint32_t seed, size_t length) {
  std::vector<uint8_t> out;
  for (uint32_t counter = 0; out.size() < length; ++counter) {
    uint8_t input[8];
    // Shifting fixes the byte order as little-endian, so the pattern does not depend on the host.
    for (int i = 0; i < 4; ++i) {
      input[i] = static_cast<uint8_t>(seed >> (8 * i));
      input[4 + i] = static_cast<uint8_t>(counter >> (8 * i));
    }
    uint8_t block[SHA256_DIGEST_LENGTH];
    SHA256(input, sizeof(input), block);
    out.insert(out.end(), block, block + sizeof(block));
  }
  out.resize(length);
  return out;
}

ManifestSignatureBlock ManifestSignatureBlock::Rsa(uint16_t key_bits, uint16_t signature_bits,
                                                   uint16_t scheme, uint32_t seed) {
  ManifestSignatureBlock block;
  block.key_bits = key_bits;
  block.key_modulus = PatternBytes(seed, key_bits / 8);
  block.signature_scheme = scheme;
  block.signature_bits = signature_bits;
  // The seed is shifted because, with equal sizes, the same seed would make the signature
  // identical to the modulus.
  block.signature = PatternBytes(seed + 0x10000, signature_bits / 8);
  return block;
}

// Writes the bit counts and vectors as they stand without comparing them. Whoever changes key_bits
// or signature_bits must resize the matching vector too; Rsa sets both together.
std::vector<uint8_t> ManifestSignatureBlock::Bytes() const {
  std::vector<uint8_t> out;
  AppendU8(out, version);
  AppendU16(out, key_algorithm);
  AppendU8(out, key_version);
  AppendU16(out, key_bits);
  AppendU32(out, key_exponent);
  AppendBytes(out, key_modulus);
  AppendU16(out, signature_scheme);
  AppendU8(out, signature_version);
  AppendU16(out, signature_bits);
  AppendU16(out, signature_hash_algorithm);
  AppendBytes(out, signature);
  return out;
}

// The 4 covers the hash algorithm and hash size fields. With the default 32-byte hash the result
// is 16 + 4 + 32 = 52.
size_t KeyManifest::SignatureBlockOffset() const {
  return kKeyManifestHeader + 4 + bpm_key_hash.size();
}

std::vector<uint8_t> KeyManifest::Bytes() const {
  std::vector<uint8_t> out;
  AppendId(out, "__KEYM__");
  AppendU8(out, 0x21); // StructVersion
  AppendU8(out, 0);
  AppendU16(out, 0);
  AppendU16(out, static_cast<uint16_t>(SignatureBlockOffset()));
  AppendU8(out, svn);
  AppendU8(out, id);
  AppendU16(out, bpm_key_hash_algorithm);
  AppendU16(out, static_cast<uint16_t>(bpm_key_hash.size()));
  AppendBytes(out, bpm_key_hash);
  AppendBytes(out, signature_block.Bytes());
  return out;
}

std::vector<uint8_t> IbbElement::Bytes() const {
  std::vector<uint8_t> out;
  AppendId(out, "__IBBS__");
  AppendU8(out, 0x20); // StructVersion
  AppendU8(out, 0);
  AppendU16(out, 0); // ElementSize, filled below
  AppendU8(out, 0);
  AppendU8(out, 0); // SetType
  AppendU8(out, 0);
  AppendU8(out, 0);           // PbetValue
  AppendU32(out, flags);      // offset 16
  AppendU64(out, 0xFED10000); // IbbMchBar
  AppendU64(out, 0xFED90000); // VtdBar
  AppendU32(out, 0);          // DmaProtBase0
  AppendU32(out, 0);          // DmaProtLimit0
  AppendU64(out, 0);          // DmaProtBase1
  AppendU64(out, 0);          // DmaProtLimit1 (ends at 60)
  AppendU16(out, post_ibb_algorithm);
  AppendU16(out, static_cast<uint16_t>(post_ibb_digest.size())); // offset 62
  AppendBytes(out, post_ibb_digest);
  AppendU32(out, entry_point);
  // IbbDigestList: size, count, entries.
  size_t list_size = 4;
  // list_size starts at 4 because the list counts its own size and count fields. Each entry adds 4
  // bytes for algorithm and length: the five default digests give 4 + 24 + 36 + 52 + 68 + 36 =
  // 220.
  for (const IbbDigest& d : digests) {
    list_size += 4 + d.digest.size();
  }
  AppendU16(out, static_cast<uint16_t>(list_size));
  AppendU16(out, static_cast<uint16_t>(digests.size()));
  for (const IbbDigest& d : digests) {
    AppendU16(out, d.algorithm);
    AppendU16(out, static_cast<uint16_t>(d.digest.size()));
    AppendBytes(out, d.digest);
  }
  AppendU16(out, pi::TPM_ALG_NULL); // ObbHash: none
  AppendU16(out, 0);
  AppendU8(out, 0); // reserved
  AppendU8(out, 0);
  AppendU8(out, 0);
  // The count is a single byte, so it can state at most 255 segments.
  AppendU8(out, static_cast<uint8_t>(segments.size()));
  for (const IbbSegment& s : segments) {
    AppendU16(out, 0);
    AppendU16(out, s.flags);
    AppendU32(out, s.base);
    AppendU32(out, s.size);
  }
  // The length is known only now, so it is written back over the zero at offset 10, after the 8 ID
  // bytes and two single bytes. DefaultIbbElement gives 308. A set element_size is stored instead
  // and can differ from the real length.
  StoreU16(out, 10, element_size.value_or(static_cast<uint16_t>(out.size())));
  return out;
}

std::vector<uint8_t> TxtElement::Bytes() const {
  std::vector<uint8_t> out;
  AppendId(out, "__TXTS__");
  AppendU8(out, 0x20);
  AppendU8(out, 0);
  AppendU16(out, 0); // ElementSize
  AppendU32(out, flags);
  AppendBytes(out, body);
  StoreU16(out, 10, static_cast<uint16_t>(out.size()));
  return out;
}

std::vector<uint8_t> PlatformConfigElement::Bytes() const {
  std::vector<uint8_t> out;
  AppendId(out, "__PCDS__");
  AppendU8(out, 0x20);
  AppendU8(out, 0);
  AppendU16(out, 0); // ElementSize
  AppendU16(out, 0);
  AppendU16(out, static_cast<uint16_t>(data.size()));
  AppendBytes(out, data);
  StoreU16(out, 10, static_cast<uint16_t>(out.size()));
  return out;
}

// Padding to fixed offsets puts the length at 14 and the data at 20. Unlike the size in the other
// elements, this length leaves out the header: 12 for the default data, not 32.
std::vector<uint8_t> ManufacturerElement::Bytes() const {
  std::vector<uint8_t> out;
  AppendId(out, "__PMDA__");
  AppendU8(out, 0x20);
  out.resize(14, 0);
  AppendU16(out, static_cast<uint16_t>(data.size())); // offset 14: length past the header
  out.resize(20, 0);
  AppendBytes(out, data);
  return out;
}

// Points at the signature block itself, past the ID and version bytes of the element that holds
// it. BootGuardFlash's default elements give 20 + (308 + 32 + 24 + 32) + 12 = 428.
size_t BootPolicyManifest::SignatureBlockOffset() const {
  size_t offset = kBpmHeader;
  for (const std::vector<uint8_t>& element : elements) {
    offset += element.size();
  }
  return offset + kSignatureElementHeader;
}

std::vector<uint8_t> BootPolicyManifest::Bytes() const {
  std::vector<uint8_t> out(structure_id.begin(), structure_id.end());
  AppendU8(out, 0x23); // StructVersion
  AppendU8(out, 0x20); // HdrStructVersion
  AppendU16(out, static_cast<uint16_t>(kBpmHeader));
  AppendU16(out, static_cast<uint16_t>(SignatureBlockOffset()));
  AppendU8(out, bpm_revision);
  AppendU8(out, bpm_svn);
  AppendU8(out, acm_svn_auth);
  AppendU8(out, 0);
  AppendU16(out, 0x0100); // NemDataStack in 4 KiB pages
  // Elements are copied as raw bytes, so a later change to the structure an element came from has
  // no effect until its bytes are stored again.
  for (const std::vector<uint8_t>& element : elements) {
    AppendBytes(out, element);
  }
  AppendId(out, "__PMSG__");
  AppendU8(out, 0x20);
  AppendU8(out, 0);
  AppendU8(out, 0);
  AppendU8(out, 0);
  AppendBytes(out, signature_block.Bytes());
  return out;
}

} // namespace sim
