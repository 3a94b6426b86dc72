// The scenario's Boot Guard manifests: the Key Manifest, the Boot Policy Manifest with its IBB,
// TXT, platform-config and manufacturer elements, and their signature blocks.
#include <cctype>
#include <string>

#include "sim/eventlog/algorithms.h"
#include "tools/mbsim/app/scenario_error.h"
#include "tools/mbsim/app/scenario_parts.h"

namespace mbsim {

namespace {

constexpr uint64_t kU32 = 0xFFFFFFFF;
constexpr uint64_t kU16 = 0xFFFF;

uint32_t ReadAddress(const JsonValue& value) {
  return static_cast<uint32_t>(value.Unsigned(kU32));
}

// An algorithm id given by name or number.
uint16_t ReadAlgorithmId(const JsonValue& value, const std::vector<std::string>& names,
                         const std::vector<uint16_t>& ids) {
  // Text that starts with a digit is read as a number; other text, including empty text, must
  // match a name. The ids have to stand in the same order as the names, since the name's index
  // selects the id.
  if (value.value.is_string()) {
    const std::string text = value.value.get<std::string>();
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front()))) {
      return ids[value.OneOf(names)];
    }
  }
  return static_cast<uint16_t>(value.Unsigned(kU16));
}

// Limits a size to 32760 bits (0x8000 - 8) and to whole bytes: 2048 passes, while 2052 fails
// because it leaves a remainder of 4.
uint16_t ReadBits(const JsonValue& value) {
  const uint64_t bits = value.Unsigned(0x8000 - 8);
  if (bits == 0 || bits % 8 != 0) {
    value.Fail("a size in bits must be a non-zero multiple of 8");
  }
  return static_cast<uint16_t>(bits);
}

// Builds a fresh block from the sizes, scheme and seed. The defaults supply just those sizes and
// the scheme; the other fields come from the Rsa builder unless the scenario sets them.
sim::ManifestSignatureBlock
ReadSignature(const JsonValue& value, const sim::ManifestSignatureBlock& defaults, uint32_t seed) {
  JsonObject object(value);
  uint16_t key_bits = defaults.key_bits;
  uint16_t signature_bits = defaults.signature_bits;
  uint16_t scheme = defaults.signature_scheme;
  if (auto v = object.Take("key_bits")) {
    key_bits = ReadBits(*v);
  }
  if (auto v = object.Take("signature_bits")) {
    signature_bits = ReadBits(*v);
  }
  if (auto v = object.Take("scheme")) {
    scheme = ReadAlgorithmId(*v, {"rsassa", "rsapss"}, {sim::kAlgRsassa, sim::kAlgRsapss});
  }
  // The sizes and scheme must be known by now because the builder takes them; the fields below are
  // changed on the finished block.
  sim::ManifestSignatureBlock block =
      sim::ManifestSignatureBlock::Rsa(key_bits, signature_bits, scheme, seed);
  if (auto v = object.Take("key_algorithm")) {
    block.key_algorithm = ReadAlgorithmId(*v, {"rsa"}, {sim::kAlgRsa});
  }
  object.Unsigned("key_exponent", block.key_exponent);
  if (auto v = object.Take("hash")) {
    block.signature_hash_algorithm = ReadAlgorithm(*v);
  }
  object.Finish();
  return block;
}

// The IBB element as the scenario gives it, with the digest entries to compute.
struct IbbReading {
  sim::IbbElement ibb = sim::DefaultIbbElement();
  // Indexes into ibb.digests of the entries whose value is still to be computed.
  std::vector<size_t> computed;
  // The JSON pointers of those same entries, in the same order, kept for error messages.
  std::vector<std::string> computed_pointers;
};

// Reads one digest entry and tells the caller through the flag whether its value is to be computed
// later.
sim::IbbDigest ReadIbbDigest(const JsonValue& value, bool& computed) {
  JsonObject object(value);
  sim::IbbDigest entry{};
  auto algorithm = object.Take("algorithm");
  if (!algorithm) {
    value.Fail("an IBB digest needs \"algorithm\"");
  }
  entry.algorithm = ReadAlgorithm(*algorithm);
  auto digest = object.Take("digest");
  if (!digest) {
    value.Fail("an IBB digest needs \"digest\"");
  }
  computed = digest->value.is_string() && digest->value.get<std::string>() == "computed";
  // A computed digest gets a zero-filled placeholder of the algorithm's length, 32 bytes for
  // SHA-256, so the manifest has its final size before the value is known.
  entry.digest = computed
                     ? std::vector<uint8_t>(eventlog::FindAlgorithm(entry.algorithm)->digest_size)
                     : digest->Hex();
  object.Finish();
  return entry;
}

void ReadPostIbbDigest(JsonObject& object, sim::IbbElement& ibb) {
  if (auto v = object.Take("post_ibb_algorithm")) {
    // "null" is handled here and is not passed on to ReadAlgorithm.
    ibb.post_ibb_algorithm = v->value.is_string() && v->value.get<std::string>() == "null"
                                 ? sim::kAlgNull
                                 : ReadAlgorithm(*v);
  }
  if (auto v = object.Take("post_ibb_digest")) {
    ibb.post_ibb_digest = v->Hex();
  }
  if (auto v = object.Take("post_ibb_digest_size")) {
    const auto size = static_cast<size_t>(v->Unsigned(kU16));
    // With a digest given, the size must agree with it: 48 fails for a 32-byte digest. Without
    // one, the size cuts the default digest or extends it with zeros, so the digest has to be read
    // first.
    if (object.Has("post_ibb_digest") && size != ibb.post_ibb_digest.size()) {
      v->Fail("PostIbbDigestSize " + std::to_string(size) + " differs from the " +
              std::to_string(ibb.post_ibb_digest.size()) + " bytes of \"post_ibb_digest\"");
    }
    ibb.post_ibb_digest.resize(size, 0);
  }
}

// Overlays the scenario's fields on the default IBB element. Lists replace the default lists as a
// whole, so giving one digest leaves exactly one.
IbbReading ReadIbb(const JsonValue& value) {
  JsonObject object(value);
  IbbReading reading;
  sim::IbbElement& ibb = reading.ibb;
  object.Unsigned("flags", ibb.flags);
  object.Unsigned("entry_point", ibb.entry_point);
  ReadPostIbbDigest(object, ibb);
  if (auto v = object.Take("element_size")) {
    ibb.element_size = static_cast<uint16_t>(v->Unsigned(kU16));
  }
  if (auto v = object.Take("digests")) {
    ibb.digests.clear();
    for (const JsonValue& element : v->Elements()) {
      bool computed = false;
      ibb.digests.push_back(ReadIbbDigest(element, computed));
      if (computed) {
        // The entry was just appended, so its index is the new size less one; the third digest is
        // recorded as 2.
        reading.computed.push_back(ibb.digests.size() - 1);
        reading.computed_pointers.push_back(element.pointer);
      }
    }
  }
  if (auto v = object.Take("segments")) {
    ibb.segments.clear();
    for (const JsonValue& element : v->Elements()) {
      JsonObject segment(element);
      sim::IbbSegment entry;
      segment.Unsigned("flags", entry.flags);
      segment.Unsigned("base", entry.base);
      segment.Unsigned("size", entry.size);
      segment.Finish();
      ibb.segments.push_back(entry);
    }
  }
  object.Finish();
  return reading;
}

// An optional element: true (the builder's contents), false (left out) or an object of fields.
template <typename Element, typename ReadFields>
std::optional<Element> ReadOptionalElement(JsonObject& object, const std::string& key,
                                           ReadFields read_fields) {
  // An absent key and true both give the default element. False gives no element, and an object
  // changes the named fields of a default one.
  const std::optional<JsonValue> v = object.Take(key);
  if (!v) {
    return Element{};
  }
  if (v->value.is_boolean()) {
    return v->Bool() ? std::optional<Element>(Element{}) : std::nullopt;
  }
  if (!v->value.is_object()) {
    v->Fail("expected true, false or an object, found " + JsonTypeName(v->value));
  }
  JsonObject fields(*v);
  Element element;
  read_fields(fields, element);
  fields.Finish();
  return element;
}

// Leaves the target as it is when the key is absent, which keeps the element's default contents.
void ReadHexField(JsonObject& object, const std::string& key, std::vector<uint8_t>& target) {
  if (auto v = object.Take(key)) {
    target = v->Hex();
  }
}

// A computed digest hashes the IBB segments; one that covered the manifest holding the digest
// would change what it hashes.
void CheckComputedDigests(const IbbReading& reading, uint32_t bpm_address, size_t bpm_size) {
  // With no computed digests the loop does not run, so overlapping segments are then allowed.
  for (size_t i = 0; i < reading.ibb.segments.size() && !reading.computed.empty(); ++i) {
    const sim::IbbSegment& segment = reading.ibb.segments[i];
    // The sums use 64 bits because a segment may end at 4 GiB: base 0xFFFFF000 with size 0x1000
    // ends at 0x100000000, which would wrap to 0 in 32 bits.
    const uint64_t begin = segment.base;
    const uint64_t end = begin + segment.size;
    // Segments with flag bit 0 set are exempt. The ranges are half-open, so for a manifest at
    // 0x1000 a segment ending at 0x1000 does not overlap it.
    if ((segment.flags & 1) == 0 && begin < bpm_address + uint64_t{bpm_size} && bpm_address < end) {
      // Names the first computed digest even if there are several, since they share the same
      // segments.
      throw ScenarioError(reading.computed_pointers.front() + "/digest",
                          "a computed digest cannot cover the Boot Policy Manifest that holds "
                          "it (IBB segment " +
                              std::to_string(i) + " overlaps it)");
    }
  }
}

} // namespace

// Reads the manifest's fields and elements, then rebuilds its element list. The overlap check
// comes last because it needs the manifest's address and its complete size.
void ReadBootPolicyManifest(const JsonValue& value, BootGuardSetup& boot_guard) {
  JsonObject object(value);
  sim::BootGuardFlash& flash = boot_guard.flash;
  sim::BootPolicyManifest& bpm = flash.boot_policy_manifest;
  if (auto v = object.Take("address")) {
    flash.layout.boot_policy_manifest = ReadAddress(*v);
  }
  if (auto v = object.Take("structure_id")) {
    bpm.structure_id = FixedText<8>(*v);
  }
  object.Unsigned("revision", bpm.bpm_revision);
  object.Unsigned("svn", bpm.bpm_svn);
  object.Unsigned("acm_svn_auth", bpm.acm_svn_auth);
  // Holds the default IBB element, so the manifest gets one even when the scenario has no "ibb".
  IbbReading ibb;
  if (auto v = object.Take("ibb")) {
    ibb = ReadIbb(*v);
  }
  const auto txt = ReadOptionalElement<sim::TxtElement>(
      object, "txt_element", [](JsonObject& fields, sim::TxtElement& element) {
        fields.Unsigned("flags", element.flags);
        ReadHexField(fields, "body", element.body);
      });
  const auto platform_config = ReadOptionalElement<sim::PlatformConfigElement>(
      object, "platform_config_element",
      [](JsonObject& fields, sim::PlatformConfigElement& element) {
        ReadHexField(fields, "data", element.data);
      });
  bool manufacturer_data_in_element = false;
  auto manufacturer = ReadOptionalElement<sim::ManufacturerElement>(
      object, "manufacturer_element", [&](JsonObject& fields, sim::ManufacturerElement& element) {
        // Recorded so that a later "manufacturer_data" can be refused as a duplicate; it stays
        // false when the element is absent or a boolean.
        manufacturer_data_in_element = fields.Has("data");
        ReadHexField(fields, "data", element.data);
      });
  if (auto v = object.Take("manufacturer_data")) {
    if (manufacturer_data_in_element) {
      v->Fail("the manufacturer data is given twice (\"manufacturer_element\" has \"data\")");
    }
    if (manufacturer) {
      manufacturer->data = v->Hex();
    }
  }
  // Replaces the whole list. The IBB comes first, then the TXT, platform-config and manufacturer
  // elements, each left out if the scenario set it to false.
  bpm.elements = {ibb.ibb.Bytes()};
  if (txt) {
    bpm.elements.push_back(txt->Bytes());
  }
  if (platform_config) {
    bpm.elements.push_back(platform_config->Bytes());
  }
  if (manufacturer) {
    bpm.elements.push_back(manufacturer->Bytes());
  }
  if (auto v = object.Take("signature")) {
    bpm.signature_block = ReadSignature(*v, bpm.signature_block, 0x4250);
  }
  object.Finish();
  if (!ibb.computed.empty()) {
    // Bytes() is measured with the elements and signature block in place, so the check covers the
    // manifest's full extent.
    CheckComputedDigests(ibb, flash.layout.boot_policy_manifest, bpm.Bytes().size());
    // Keeps the element and the indexes of its placeholders together, so the digests can be filled
    // in later.
    flash.computed_ibb = sim::ComputedIbbDigests{ibb.ibb, ibb.computed};
  }
}

// Changes the planned Key Manifest in place. The key hash and its algorithm are read
// independently, so giving one leaves the other at its current value.
void ReadKeyManifest(const JsonValue& value, sim::BootGuardFlash& flash) {
  JsonObject object(value);
  sim::KeyManifest& km = flash.key_manifest;
  if (auto v = object.Take("address")) {
    flash.layout.key_manifest = ReadAddress(*v);
  }
  object.Unsigned("svn", km.svn);
  object.Unsigned("id", km.id);
  if (auto v = object.Take("bpm_key_hash_algorithm")) {
    km.bpm_key_hash_algorithm = ReadAlgorithm(*v);
  }
  if (auto v = object.Take("bpm_key_hash")) {
    km.bpm_key_hash = v->Hex();
  }
  if (auto v = object.Take("signature")) {
    // Uses a different seed from the Boot Policy Manifest's signature block.
    km.signature_block = ReadSignature(*v, km.signature_block, 0x4B4D);
  }
  object.Finish();
}

} // namespace mbsim
