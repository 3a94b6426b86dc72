// The Boot Guard structures in flash: the startup ACM header, the ManifestSignatureBlock, the Key
// Manifest, and the Boot Policy Manifest with its IBB, TXT, platform-config and manufacturer
// elements. Keys and signatures are placeholder bytes of the stated sizes: nothing on the
// platform verifies them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pi/tpm_algorithms.h"

namespace sim {

// The header of a startup ACM; AcmDate at 20 and AcmSvn at 28 are what firmware reads.
struct StartupAcmHeader {
  uint32_t date = 0x20210315; // BCD yyyymmdd; stored little-endian: 15 03 21 20
  uint16_t svn = 2;
  uint32_t size_bytes = 0x400; // the whole module in flash, header included

  std::vector<uint8_t> Bytes() const;
};

// Deterministic placeholder bytes: the same seed and length always give the same bytes.
std::vector<uint8_t> PatternBytes(uint32_t seed, size_t length);

struct ManifestSignatureBlock {
  uint8_t version = 0x10;
  uint16_t key_algorithm = pi::TPM_ALG_RSA;
  uint8_t key_version = 0x10;
  uint16_t key_bits = 2048;
  uint32_t key_exponent = 0x10001;
  std::vector<uint8_t> key_modulus; // key_bits >> 3 bytes
  uint16_t signature_scheme = pi::TPM_ALG_RSASSA;
  uint8_t signature_version = 0x10;
  uint16_t signature_bits = 2048;
  uint16_t signature_hash_algorithm = pi::TPM_ALG_SHA256;
  std::vector<uint8_t> signature; // signature_bits >> 3 bytes

  // An RSA block of the given key and signature sizes, with placeholder modulus and signature.
  static ManifestSignatureBlock Rsa(uint16_t key_bits, uint16_t signature_bits,
                                    uint16_t scheme = pi::TPM_ALG_RSASSA, uint32_t seed = 1);
  std::vector<uint8_t> Bytes() const;
};

// Key Manifest "__KEYM__": a header, the digest of the Boot Policy Manifest's key, and the
// signature block at SignatureBlockOffset.
struct KeyManifest {
  uint8_t svn = 0;
  uint8_t id = 1;
  uint16_t bpm_key_hash_algorithm = pi::TPM_ALG_SHA256;
  std::vector<uint8_t> bpm_key_hash = std::vector<uint8_t>(32, 0x5A);
  ManifestSignatureBlock signature_block = ManifestSignatureBlock::Rsa(3072, 3072);

  // Offset of the signature block inside the manifest.
  size_t SignatureBlockOffset() const;
  std::vector<uint8_t> Bytes() const;
};

struct IbbDigest {
  uint16_t algorithm;
  std::vector<uint8_t> digest; // its size is the entry's size field
};

struct IbbSegment {
  uint16_t flags = 0;
  uint32_t base = 0;
  uint32_t size = 0;
};

// IBB element "__IBBS__".
struct IbbElement {
  uint32_t flags = 0; // IbbFlags; bit 7 masks the policy status in the policy event
  uint16_t post_ibb_algorithm = pi::TPM_ALG_NULL;
  std::vector<uint8_t> post_ibb_digest; // PostIbbDigestSize bytes at offset 64
  uint32_t entry_point = 0xFFFFFFF0;
  std::vector<IbbDigest> digests;
  std::vector<IbbSegment> segments = {IbbSegment{0, 0xFFFF0000, 0x10000}};
  std::optional<uint16_t> element_size{}; // ElementSize; default the element's length

  std::vector<uint8_t> Bytes() const;
};

// TXT element "__TXTS__" (optional).
struct TxtElement {
  uint32_t flags = 0;
  std::vector<uint8_t> body = std::vector<uint8_t>(16, 0);
  std::vector<uint8_t> Bytes() const;
};

// Platform-config element "__PCDS__" (optional).
struct PlatformConfigElement {
  std::vector<uint8_t> data = std::vector<uint8_t>(8, 0xA5);
  std::vector<uint8_t> Bytes() const;
};

// Platform-manufacturer element "__PMDA__": 20 header bytes and the data.
struct ManufacturerElement {
  std::vector<uint8_t> data = std::vector<uint8_t>(12, 0x3C);
  std::vector<uint8_t> Bytes() const;
};

// Boot Policy Manifest: a 20-byte header, the elements in the order given, then the signature
// element holding the ManifestSignatureBlock.
struct BootPolicyManifest {
  std::array<uint8_t, 8> structure_id = {'_', '_', 'A', 'C', 'B', 'P', '_', '_'};
  uint8_t bpm_revision = 1;
  uint8_t bpm_svn = 0;
  uint8_t acm_svn_auth = 0;
  std::vector<std::vector<uint8_t>> elements; // element bytes, from the builders above
  ManifestSignatureBlock signature_block = ManifestSignatureBlock::Rsa(3072, 3072);

  size_t SignatureBlockOffset() const;
  std::vector<uint8_t> Bytes() const;
};

// The eight ID bytes of a structure.
std::array<uint8_t, 8> StructureIdBytes(std::string_view id);

} // namespace sim
