// The scenario's Boot Guard manifests: the Key Manifest, the Boot Policy Manifest with its IBB,
// TXT, platform-config and manufacturer elements, and their signature blocks.
#include <string>

#include "pi/tpm_algorithms.h"
#include "tools/mbsim/scenario/flash_file.h"
#include "tools/mbsim/scenario/scenario_parts.h"

namespace mbsim {

namespace {

// The manifests give their sizes and offsets in 16-bit fields.
constexpr size_t kLargest16BitField = 0xFFFF;

// What a 16-bit size or offset field of a manifest measures must fit it, or the field would
// silently hold the size less 64 KiB.
void CheckFits16Bits(size_t bytes, const std::string& what) {
  if (bytes > kLargest16BitField) {
    Fail(what + " comes to " + std::to_string(bytes) + " bytes; its 16-bit field holds at most " +
         std::to_string(kLargest16BitField));
  }
}

// An algorithm id given by name or number.
uint16_t ReadAlgorithmId(const Json& value,
                         std::initializer_list<std::pair<std::string_view, uint16_t>> names) {
  // A number is taken as it stands, even one that names does not list; any other value is looked
  // up in the names the caller passes.
  return value.is_number() ? value.get<uint16_t>() : Lookup<uint16_t>(value, names);
}

// Bytes given in full for a field whose size a bit count gives (the field holds bits >> 3 bytes):
// without the bit count it becomes eight bits a byte; with it the two must agree.
void ReadFullBytes(const Json& value, const std::string& key, const std::string& bits_key,
                   uint16_t& bits, std::vector<uint8_t>& bytes) {
  // Only the presence of bits_key is tested here, its value is not read, so bits must already hold
  // the stated count when this is called.
  With(value, key, [&](const Json& v) {
    bytes = HexBytes(v);
    if (!value.contains(bits_key)) {
      // 0xFFFF / 8 is 8191 bytes, whose 65528 bits still fit. One byte more would be 65536 bits,
      // which the cast below would turn into 0.
      if (bytes.size() > 0xFFFF / 8) {
        Fail(std::to_string(bytes.size()) + " bytes are more than a 16-bit bit count can give");
      }
      bits = static_cast<uint16_t>(bytes.size() * 8);
    } else if (bytes.size() != size_t{bits} >> 3) {
      // The shift drops a remainder, so counts of 2048 and 2052 both ask for 256 bytes.
      Fail(std::to_string(bytes.size()) + " bytes, but " + bits_key + " " + std::to_string(bits) +
           " makes the field " + std::to_string(bits >> 3) + " bytes");
    }
  });
}

// The two sizes and the scheme are read first because Rsa builds the whole block from them; the
// remaining keys then replace single fields of that block. Only these three values come from
// defaults: an exponent, key algorithm or hash the scenario leaves out is the one Rsa chose.
sim::ManifestSignatureBlock
ReadSignature(const Json& value, const sim::ManifestSignatureBlock& defaults, uint32_t seed) {
  uint16_t key_bits = defaults.key_bits;
  uint16_t signature_bits = defaults.signature_bits;
  uint16_t scheme = defaults.signature_scheme;
  Field(value, "key_bits", key_bits);
  Field(value, "signature_bits", signature_bits);
  With(value, "scheme", [&](const Json& v) {
    scheme = ReadAlgorithmId(v, {{"rsassa", pi::TPM_ALG_RSASSA}, {"rsapss", pi::TPM_ALG_RSAPSS}});
  });
  sim::ManifestSignatureBlock block =
      sim::ManifestSignatureBlock::Rsa(key_bits, signature_bits, scheme, seed);
  With(value, "key_algorithm", [&](const Json& v) {
    block.key_algorithm = ReadAlgorithmId(v, {{"rsa", pi::TPM_ALG_RSA}});
  });
  Field(value, "key_exponent", block.key_exponent);
  With(value, "hash", [&](const Json& v) { block.signature_hash_algorithm = AlgorithmId(v); });
  // These come after Rsa so that bytes given in full replace the ones it made. A 256-byte
  // "key_modulus" without "key_bits" also sets the count to 2048.
  ReadFullBytes(value, "key_modulus", "key_bits", block.key_bits, block.key_modulus);
  ReadFullBytes(value, "signature_value", "signature_bits", block.signature_bits, block.signature);
  return block;
}

// The IBB element as the scenario gives it, with the digest entries to compute.
struct IbbReading {
  sim::IbbElement ibb = sim::DefaultIbbElement();
  // Each number is a position in ibb.digests, so the two lists must change together.
  std::vector<size_t> computed = {0, 1, 2, 3, 4}; // the default digests are all computed
};

// computed is written only when the entry has a "digest", so the caller must set it to false
// beforehand.
sim::IbbDigest ReadIbbDigest(const Json& value, bool& computed) {
  sim::IbbDigest entry{};
  // The algorithm has to be known before the digest is read, since a computed digest takes its
  // size from it.
  With(value, "algorithm", [&](const Json& v) { entry.algorithm = AlgorithmId(v); });
  With(value, "digest", [&](const Json& v) {
    computed = v == "computed";
    // Zero bytes of the algorithm's digest size, 32 for SHA-256, hold the place of a computed
    // digest. The element thus has its full length when the manifest's sizes are checked.
    entry.digest = computed
                       ? std::vector<uint8_t>(pi::FindAlgorithmById(entry.algorithm)->DigestSize)
                       : HexBytes(v);
  });
  return entry;
}

void ReadPostIbbDigest(const Json& value, sim::IbbElement& ibb) {
  With(value, "post_ibb_algorithm", [&](const Json& v) {
    ibb.post_ibb_algorithm = v == "null" ? pi::TPM_ALG_NULL : AlgorithmId(v);
  });
  With(value, "post_ibb_digest", [&](const Json& v) { ibb.post_ibb_digest = HexBytes(v); });
  // The size is read after the digest because it is compared with it, or applied to it.
  With(value, "post_ibb_digest_size", [&](const Json& v) {
    const size_t size = v.get<uint16_t>();
    if (value.contains("post_ibb_digest") && size != ibb.post_ibb_digest.size()) {
      Fail("PostIbbDigestSize " + std::to_string(size) + " differs from the " +
           std::to_string(ibb.post_ibb_digest.size()) + " bytes of \"post_ibb_digest\"");
    }
    // When "post_ibb_digest" was given the sizes already agree and nothing changes. When only the
    // size is given, the default digest is cut to it or padded with zeros.
    ibb.post_ibb_digest.resize(size, 0);
  });
}

IbbReading ReadIbb(const Json& value) {
  IbbReading reading;
  sim::IbbElement& ibb = reading.ibb;
  Field(value, "flags", ibb.flags);
  Field(value, "entry_point", ibb.entry_point);
  ReadPostIbbDigest(value, ibb);
  With(value, "element_size", [&](const Json& v) { ibb.element_size = v.get<uint16_t>(); });
  With(value, "digests", [&](const Json& digests) {
    ibb.digests.clear();
    reading.computed.clear();
    ForEach(digests, [&](const Json& element) {
      bool computed = false;
      ibb.digests.push_back(ReadIbbDigest(element, computed));
      if (computed) {
        // The entry was just appended, so its position is the size less one. A list of hex,
        // computed, hex leaves computed as {1}.
        reading.computed.push_back(ibb.digests.size() - 1);
      }
    });
  });
  With(value, "segments", [&](const Json& segments) {
    ibb.segments.clear();
    // The sum is 64 bits wide because 32-bit sizes can wrap: two segments of 0x80000000 bytes
    // would add up to 0 and pass the check.
    uint64_t hashed = 0;
    ForEach(segments, [&](const Json& element) {
      sim::IbbSegment segment;
      element.get_to(segment);
      ibb.segments.push_back(segment);
      // A segment with flags bit 0 set is not hashed, so it does not count towards the limit.
      hashed += (segment.flags & 1) == 0 ? segment.size : 0;
    });
    // The startup ACM gathers the hashed segments before it hashes them.
    if (hashed > kMaxFlashImageSize) {
      Fail("the hashed segments come to " + std::to_string(hashed) +
           " bytes, more than the largest flash (" + std::to_string(kMaxFlashImageSize) +
           " bytes) holds");
    }
  });
  return reading;
}

// An optional element: true (the builder's contents), false (left out) or an object of fields.
template <typename Element, typename ReadFields>
std::optional<Element> ReadOptionalElement(const Json& object, const std::string& key,
                                           ReadFields read_fields) {
  // Starting with a built element makes a missing key mean the same as true.
  std::optional<Element> element = Element{};
  With(object, key, [&](const Json& v) {
    if (v.is_boolean()) {
      element = v.get<bool>() ? std::optional<Element>(Element{}) : std::nullopt;
    } else {
      // The element still holds the builder's contents from above, so fields the object leaves out
      // keep them.
      read_fields(v, *element);
    }
  });
  return element;
}

void ReadHexField(const Json& object, const std::string& key, std::vector<uint8_t>& target) {
  With(object, key, [&](const Json& v) { target = HexBytes(v); });
}

// A computed digest hashes the IBB segments; one that covered the manifest holding the digest
// would change what it hashes.
void CheckComputedDigests(const IbbReading& reading, uint32_t bpm_address, size_t bpm_size) {
  // With no computed digest the loop ends at once, and segments may then overlap the manifest
  // freely.
  for (size_t i = 0; i < reading.ibb.segments.size() && !reading.computed.empty(); ++i) {
    const sim::IbbSegment& segment = reading.ibb.segments[i];
    const uint64_t begin = segment.base;
    const uint64_t end = begin + segment.size;
    // Both ranges exclude their end. For a manifest of 0x1000 bytes at 0xFFF00000, a segment at
    // 0xFFF00FFF overlaps and one at 0xFFF01000 does not. The ends are 64-bit because a segment of
    // 0x10000 bytes at 0xFFFF0000 ends at 0x100000000, which 32 bits would hold as 0.
    if ((segment.flags & 1) == 0 && begin < bpm_address + uint64_t{bpm_size} && bpm_address < end) {
      // The path is written out because the reading of "ibb" is over by now. It names the first
      // computed digest, though the overlap concerns each of them.
      throw JsonError("/ibb/digests/" + std::to_string(reading.computed.front()) + "/digest",
                      "a computed digest cannot cover the Boot Policy Manifest that holds "
                      "it (IBB segment " +
                          std::to_string(i) + " overlaps it)");
    }
  }
}

} // namespace

// Reads the elements into locals first, then rebuilds bpm.elements from them in a fixed order:
// IBB, TXT, platform config, manufacturer. The signature and the computed digests follow, because
// the checks there need the finished list.
void ReadBootPolicyManifest(const Json& value, BootGuardScenario& boot_guard) {
  sim::BootGuardFlash& flash = boot_guard.Flash();
  sim::BootPolicyManifest& bpm = flash.boot_policy_manifest;
  With(value, "address",
       [&](const Json& v) { flash.layout.boot_policy_manifest = v.get<uint32_t>(); });
  With(value, "structure_id", [&](const Json& v) { bpm.structure_id = FixedText<8>(v); });
  Field(value, "revision", bpm.bpm_revision);
  Field(value, "svn", bpm.bpm_svn);
  Field(value, "acm_svn_auth", bpm.acm_svn_auth);
  // Without an "ibb" key this stays the default element with its five computed digests.
  IbbReading ibb;
  With(value, "ibb", [&](const Json& v) { ibb = ReadIbb(v); });
  const auto txt = ReadOptionalElement<sim::TxtElement>(
      value, "txt_element", [](const Json& fields, sim::TxtElement& element) {
        Field(fields, "flags", element.flags);
        ReadHexField(fields, "body", element.body);
      });
  const auto platform_config = ReadOptionalElement<sim::PlatformConfigElement>(
      value, "platform_config_element",
      [](const Json& fields, sim::PlatformConfigElement& element) {
        ReadHexField(fields, "data", element.data);
      });
  // The key's presence is recorded, since the bytes alone could not tell data given as empty from
  // data left out.
  bool manufacturer_data_in_element = false;
  auto manufacturer = ReadOptionalElement<sim::ManufacturerElement>(
      value, "manufacturer_element", [&](const Json& fields, sim::ManufacturerElement& element) {
        manufacturer_data_in_element = fields.contains("data");
        ReadHexField(fields, "data", element.data);
      });
  With(value, "manufacturer_data", [&](const Json& v) {
    if (manufacturer_data_in_element) {
      Fail("the manufacturer data is given twice (\"manufacturer_element\" has \"data\")");
    }
    if (manufacturer) {
      manufacturer->data = HexBytes(v);
    }
  });
  // The size is passed apart from the bytes because it is not always their count. It is checked
  // only for a key the scenario has, so that the error can point to that key.
  const auto add = [&](const char* key, std::vector<uint8_t> element, size_t size) {
    if (value.contains(key)) {
      Within(key, [&] { CheckFits16Bits(size, "the element"); });
    }
    bpm.elements.push_back(std::move(element));
  };
  bpm.elements.clear();
  sim::IbbElement natural = ibb.ibb;
  natural.element_size.reset(); // the size a scenario states may lie; the bytes it holds may not
  add("ibb", ibb.ibb.Bytes(), natural.Bytes().size());
  if (txt) {
    const std::vector<uint8_t> bytes = txt->Bytes();
    add("txt_element", bytes, bytes.size());
  }
  if (platform_config) {
    const std::vector<uint8_t> bytes = platform_config->Bytes();
    add("platform_config_element", bytes, bytes.size());
  }
  if (manufacturer) {
    // The error goes to whichever key gave the data, and the size checked is that of the data
    // alone, not of the whole element.
    add(value.contains("manufacturer_data") ? "manufacturer_data" : "manufacturer_element",
        manufacturer->Bytes(), manufacturer->data.size());
  }
  // Elements that fit one by one can still be too much together: two of 40000 bytes put the
  // signature block past 65535.
  CheckFits16Bits(bpm.SignatureBlockOffset(), "the manifest up to its signature block");
  With(value, "signature",
       [&](const Json& v) { bpm.signature_block = ReadSignature(v, bpm.signature_block, 0x4250); });
  // The old value is dropped first, so a scenario that gives each digest in hex leaves nothing to
  // compute.
  flash.computed_ibb.reset();
  if (!ibb.computed.empty()) {
    // This must wait until the address, elements and signature are set, because it compares the
    // segments with the manifest's final place and length.
    CheckComputedDigests(ibb, flash.layout.boot_policy_manifest, bpm.Bytes().size());
    flash.computed_ibb = sim::ComputedIbbDigests{ibb.ibb, ibb.computed};
  }
}

void ReadKeyManifest(const Json& value, sim::BootGuardFlash& flash) {
  sim::KeyManifest& km = flash.key_manifest;
  With(value, "address", [&](const Json& v) { flash.layout.key_manifest = v.get<uint32_t>(); });
  Field(value, "svn", km.svn);
  Field(value, "id", km.id);
  With(value, "bpm_key_hash_algorithm",
       [&](const Json& v) { km.bpm_key_hash_algorithm = AlgorithmId(v); });
  ReadHexField(value, "bpm_key_hash", km.bpm_key_hash);
  // Checked once "bpm_key_hash" is in, as a hash of any length is accepted above.
  CheckFits16Bits(km.SignatureBlockOffset(), "the manifest up to its signature block");
  With(value, "signature",
       [&](const Json& v) { km.signature_block = ReadSignature(v, km.signature_block, 0x4B4D); });
}

} // namespace mbsim

namespace sim {

// ReadIbb reaches this through get_to, which finds it by the segment's namespace; it has to stay
// in sim.
void from_json(const mbsim::Json& value, IbbSegment& segment) {
  mbsim::Field(value, "flags", segment.flags);
  mbsim::Field(value, "base", segment.base);
  mbsim::Field(value, "size", segment.size);
}

} // namespace sim
