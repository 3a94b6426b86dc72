// The scenario's Firmware Interface Table: its header and its entries, each at an address or at
// one of the Boot Guard structures the scenario builds.
#include <string>

#include "tools/mbsim/scenario/scenario_parts.h"

namespace mbsim {

namespace {

// A number is taken as the type byte itself, which lets a scenario state types that have no name
// below; an unlisted string ends in Unreadable.
uint8_t ReadType(const Json& value) {
  if (value.is_number()) {
    return value.get<uint8_t>();
  }
  return Lookup<uint8_t>(value, {{"startup_acm", sim::kFitTypeStartupAcm},
                                 {"key_manifest", sim::kFitTypeKeyManifest},
                                 {"boot_policy_manifest", sim::kFitTypeBootPolicyManifest}});
}

sim::PlannedFitEntry ReadEntry(const Json& value, uint32_t signature) {
  sim::PlannedFitEntry planned;
  uint8_t type = 0;
  With(value, "type", [&](const Json& v) { type = ReadType(v); });
  bool checksum_valid = false;
  Field(value, "checksum_valid", checksum_valid);
  // The type and the checksum-valid flag share one byte of the entry. The local type stays without
  // the flag, so the startup ACM comparison further down works either way.
  planned.entry.type = static_cast<uint8_t>(type | (checksum_valid ? sim::kFitCheckValid : 0));
  Field(value, "version", planned.entry.version);

  // Presence is checked before either key is read, so planned never gets both an address and a
  // target.
  const bool address = value.contains("address");
  const bool structure = value.contains("structure");
  if (address && structure) {
    FailAt("structure", "a FIT entry has \"address\" or \"structure\", not both");
  }
  if (!address && !structure) {
    Fail("a FIT entry needs \"address\" or \"structure\"");
  }
  Field(value, "address", planned.entry.address);
  With(value, "structure", [&](const Json& v) {
    planned.target =
        Lookup<sim::FitTarget>(v, {{"acm", sim::FitTarget::StartupAcm},
                                   {"key_manifest", sim::FitTarget::KeyManifest},
                                   {"boot_policy_manifest", sim::FitTarget::BootPolicyManifest}});
  });

  // A version-0x0200 startup ACM entry holds its processor match where others hold their size.
  const bool matched = type == sim::kFitTypeStartupAcm && planned.entry.version == 0x0200;
  if (value.contains("match") && !matched) {
    FailAt("match", "only a startup ACM entry of version 0x0200 has processor-match fields");
  }
  if (matched) {
    if (value.contains("size")) {
      FailAt("size", "a version-0x0200 startup ACM entry holds its processor match, not a size");
    }
    // Starts from the match for the scenario's processor, so a "match" object with just "m1"
    // changes that field and keeps the rest.
    sim::AcmProcessorMatch match = sim::AcmProcessorMatch::For(signature);
    Field(value, "match", match);
    // Built to borrow the encoding of the match, which spreads over size, reserved and checksum;
    // the address 0 is dropped, and planned keeps its own address or target.
    const sim::FitEntry built = sim::FitEntry::StartupAcm(0, match);
    planned.entry.size = built.size;
    planned.entry.reserved = built.reserved;
    planned.entry.checksum = built.checksum;
    planned.size_from_target = false;
  } else if (Field(value, "size", planned.entry.size)) {
    // Marks the size as stated here; without the key the flag keeps its default.
    planned.size_from_target = false;
  }
  return planned;
}

} // namespace

void ReadFitEntries(const Json& value, sim::BootGuardFlash& flash, uint32_t signature) {
  // The list is gathered locally and replaces the old one as a whole, so an entry that throws
  // leaves flash unchanged, and an empty array gives an empty list.
  std::vector<sim::PlannedFitEntry> entries;
  ForEach(value, [&](const Json& element) { entries.push_back(ReadEntry(element, signature)); });
  flash.fit_entries = std::move(entries);
}

} // namespace mbsim

namespace sim {

using mbsim::Field;
using mbsim::Json;

void from_json(const Json& value, AcmProcessorMatch& match) {
  Field(value, "v1", match.v1);
  Field(value, "v2", match.v2);
  Field(value, "m1", match.m1);
  Field(value, "m2", match.m2);
  Field(value, "x", match.x);
}

void from_json(const Json& value, Fit& header) {
  mbsim::With(value, "signature", [&](const Json& v) {
    const std::string& text = v.get_ref<const std::string&>();
    // The copy below writes into a fixed array, so the length must match exactly: a longer text
    // would run past its end, a shorter one would leave old characters behind.
    if (text.size() != header.signature.size()) {
      mbsim::Fail("a FIT signature has 8 characters, not " + std::to_string(text.size()));
    }
    std::copy(text.begin(), text.end(), header.signature.begin());
  });
  Field(value, "version", header.header_version);
  bool checksum_valid = false;
  Field(value, "checksum_valid", checksum_valid);
  // Assigned even when the key is missing, so a header object without "checksum_valid" clears the
  // flag.
  header.header_type = checksum_valid ? kFitCheckValid : 0;
  mbsim::With(value, "count", [&](const Json& v) { header.count_override = v.get<uint32_t>(); });
}

} // namespace sim
