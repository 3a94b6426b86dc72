// The scenario's Firmware Interface Table: its header and its entries, each at an address or at
// one of the Boot Guard structures the scenario builds.
#include <string>

#include "tools/mbsim/app/scenario_parts.h"

namespace mbsim {

namespace {

// The largest 24-bit value, which bounds both an entry's size and the header's count.
constexpr uint64_t kU24 = 0xFFFFFF;

// Accepts a name or a number. The array must keep the order of the names, because OneOf's result
// indexes it. Numbers stop at 0x7F since the top bit of a FIT type byte is the checksum-valid
// flag.
uint8_t ReadType(const JsonValue& value) {
  if (value.value.is_string()) {
    const uint8_t types[] = {sim::kFitTypeStartupAcm, sim::kFitTypeKeyManifest,
                             sim::kFitTypeBootPolicyManifest};
    return types[value.OneOf({"startup_acm", "key_manifest", "boot_policy_manifest"})];
  }
  const uint64_t type = value.Unsigned(0x7F);
  if (type == 0) {
    value.Fail("type 0 is the FIT header's own");
  }
  return static_cast<uint8_t>(type);
}

// Starts from the match derived from the processor signature, so a scenario can override one field
// and keep the rest.
sim::AcmProcessorMatch ReadMatch(const JsonValue& value, uint32_t signature) {
  JsonObject object(value);
  sim::AcmProcessorMatch match = sim::AcmProcessorMatch::For(signature);
  object.Unsigned("v1", match.v1);
  object.Unsigned("v2", match.v2);
  object.Unsigned("m1", match.m1);
  object.Unsigned("m2", match.m2);
  object.Unsigned("x", match.x);
  object.Finish();
  return match;
}

// Builds one planned entry. The type and version are read first because together they decide
// whether the size field may be given as a size or as a processor match.
sim::PlannedFitEntry ReadEntry(const JsonValue& value, uint32_t signature) {
  JsonObject object(value);
  sim::PlannedFitEntry planned;
  const std::optional<JsonValue> type = object.Take("type");
  if (!type) {
    value.Fail("a FIT entry needs \"type\"");
  }
  const uint8_t type_value = ReadType(*type);
  bool checksum_valid = false;
  object.Bool("checksum_valid", checksum_valid);
  planned.entry.type =
      static_cast<uint8_t>(type_value | (checksum_valid ? sim::kFitCheckValid : 0));
  object.Unsigned("version", planned.entry.version);

  const std::optional<JsonValue> address = object.Take("address");
  const std::optional<JsonValue> structure = object.Take("structure");
  // Exactly one of the two must be given: both together fail here, and neither fails in the last
  // branch below.
  if (address && structure) {
    structure->Fail("a FIT entry has \"address\" or \"structure\", not both");
  }
  if (address) {
    planned.entry.address = address->Unsigned(UINT64_MAX);
  } else if (structure) {
    const sim::FitTarget targets[] = {sim::FitTarget::StartupAcm, sim::FitTarget::KeyManifest,
                                      sim::FitTarget::BootPolicyManifest};
    planned.target = targets[structure->OneOf({"acm", "key_manifest", "boot_policy_manifest"})];
  } else {
    value.Fail("a FIT entry needs \"address\" or \"structure\"");
  }

  // A version-0x0200 startup ACM entry holds its processor match where others hold their size.
  const bool matched = type_value == sim::kFitTypeStartupAcm && planned.entry.version == 0x0200;
  const std::optional<JsonValue> match = object.Take("match");
  const std::optional<JsonValue> size = object.Take("size");
  if (match && !matched) {
    match->Fail("only a startup ACM entry of version 0x0200 has processor-match fields");
  }
  if (matched) {
    if (size) {
      size->Fail("a version-0x0200 startup ACM entry holds its processor match, not a size");
    }
    // The address passed is 0 because this temporary entry serves just to encode the match; its
    // size, reserved and checksum fields are copied out, while the address or target read above
    // stays.
    const sim::FitEntry built = sim::FitEntry::StartupAcm(
        0, match ? ReadMatch(*match, signature) : sim::AcmProcessorMatch::For(signature));
    planned.entry.size = built.size;
    planned.entry.reserved = built.reserved;
    planned.entry.checksum = built.checksum;
    // The size field now holds match bits, so it must not be filled from the target's size.
    planned.size_from_target = false;
  } else if (size) {
    planned.entry.size = static_cast<uint32_t>(size->Unsigned(kU24));
    planned.size_from_target = false;
  }
  object.Finish();
  return planned;
}

} // namespace

// Entries are collected in a local list first, so a bad element leaves the flash's entries as they
// were.
void ReadFitEntries(const JsonValue& value, sim::BootGuardFlash& flash, uint32_t signature) {
  std::vector<sim::PlannedFitEntry> entries;
  for (const JsonValue& element : value.Elements()) {
    entries.push_back(ReadEntry(element, signature));
  }
  flash.fit_entries = std::move(entries);
}

void ReadFitHeader(const JsonValue& value, sim::Fit& header) {
  JsonObject object(value);
  if (auto v = object.Take("signature")) {
    const std::string text = v->String();
    // The text must fill the field exactly, which also keeps the copy below within the array.
    if (text.size() != header.signature.size()) {
      v->Fail("a FIT signature has 8 characters, not " + std::to_string(text.size()));
    }
    std::copy(text.begin(), text.end(), header.signature.begin());
  }
  object.Unsigned("version", header.header_version);
  bool checksum_valid = false;
  object.Bool("checksum_valid", checksum_valid);
  // Assigned even when "checksum_valid" is absent, so any "fit_header" object without it clears
  // the flag.
  header.header_type = checksum_valid ? sim::kFitCheckValid : 0;
  if (auto v = object.Take("count")) {
    // The count is not compared with the number of entries, so a scenario can state a different
    // one.
    header.count_override = static_cast<uint32_t>(v->Unsigned(kU24));
  }
  object.Finish();
}

} // namespace mbsim
