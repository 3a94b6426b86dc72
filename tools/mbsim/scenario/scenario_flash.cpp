// The scenario's flash: the firmware descriptor and its pointers, a flash image, and the Boot
// Guard registers and structures.
#include <algorithm>
#include <map>

#include "tools/mbsim/scenario/scenario.h"
#include "tools/mbsim/scenario/scenario_parts.h"

namespace mbsim {

namespace {

// None leaves the descriptor out, Raw takes the scenario's bytes as they are, and Four and Three
// start from sample descriptors.
enum class Layout { None, Raw, Four, Three };

// The keys of a descriptor that only some layouts have, and the message for the others.
const std::map<std::string, std::pair<std::vector<Layout>, const char*>>& LayoutKeys() {
  // Built on the first call and shared afterwards. Keys that are not in the map, such as "layout"
  // and "pointer", pass for every layout.
  static const std::map<std::string, std::pair<std::vector<Layout>, const char*>> kKeys = [] {
    std::map<std::string, std::pair<std::vector<Layout>, const char*>> keys;
    const std::pair<std::vector<Layout>, const char*> both{{Layout::Four, Layout::Three},
                                                           "applies to layouts 3 and 4 only"};
    const std::pair<std::vector<Layout>, const char*> three{{Layout::Three},
                                                            "applies to layout 3 only"};
    keys["layout_version"] = both;
    keys["version"] = both;
    keys["components"] = {{Layout::Four}, "applies to layout 4 only"};
    for (const char* key : {"block_size", "blob_base", "blob_length", "second_base",
                            "second_length", "check_word", "block"}) {
      keys[key] = three;
    }
    keys["bytes"] = {{Layout::Raw}, "applies to the \"raw\" layout only"};
    return keys;
  }();
  return kKeys;
}

sim::Layout4Descriptor ReadLayout4(const Json& value) {
  // The sample supplies what the scenario leaves out, so an empty object still gives a complete
  // descriptor.
  sim::Layout4Descriptor d = sim::SampleLayout4Descriptor();
  Field(value, "layout_version", d.layout_version);
  Field(value, "version", d.version);
  With(value, "components", [&](const Json& components) {
    // A given list replaces the sample's components instead of adding to them; an empty array
    // leaves none.
    d.components.clear();
    ForEach(components, [&](const Json& element) {
      sim::DescriptorComponent component;
      element.get_to(component);
      // Slots must be unique. The failure lands on the later element: slots 1, 2, 1 fail within
      // index 2, so the pointer ends in /components/2.
      for (const sim::DescriptorComponent& earlier : d.components) {
        if (earlier.slot == component.slot) {
          Fail("slot " + std::to_string(component.slot) + " used twice");
        }
      }
      d.components.push_back(component);
    });
  });
  return d;
}

sim::Layout3Descriptor ReadLayout3(const Json& value) {
  sim::Layout3Descriptor d = sim::SampleLayout3Descriptor();
  Field(value, "layout_version", d.layout_version);
  Field(value, "block_size", d.block_size);
  Field(value, "blob_base", d.blob_base);
  Field(value, "blob_length", d.blob_length);
  Field(value, "second_base", d.second_base);
  Field(value, "second_length", d.second_length);
  Field(value, "check_word", d.check_word);
  // Fewer bytes than the block holds are padded with zeros, and more are refused; a block left out
  // keeps the sample's.
  With(value, "block", [&](const Json& v) {
    d.block = FixedHex<pi::firmware_descriptor::v3::RequiredBlockSize>(v);
  });
  Field(value, "version", d.version);
  return d;
}

sim::DescriptorContents ReadDescriptorContents(const Json& value) {
  Layout layout = Layout::Four;
  With(value, "layout", [&](const Json& v) {
    // Layouts 3 and 4 are JSON numbers and the others are strings, so the numbers are compared
    // first; Lookup ends in Unreadable for anything else.
    if (v == 3) {
      layout = Layout::Three;
    } else if (v == 4) {
      layout = Layout::Four;
    } else {
      layout = Lookup<Layout>(v, {{"none", Layout::None}, {"raw", Layout::Raw}});
    }
  });
  if (layout == Layout::Raw && !value.contains("bytes")) {
    FailAt("layout", "a raw descriptor needs \"bytes\"");
  }
  // Runs once the layout is known, wherever "layout" stands among the keys. With layout 4,
  // "block_size" fails at its own key with "applies to layout 3 only", where ReadLayout4 would
  // have passed over it silently.
  for (const auto& [key, entry] : value.items()) {
    const auto known = LayoutKeys().find(key);
    if (known != LayoutKeys().end() &&
        std::find(known->second.first.begin(), known->second.first.end(), layout) ==
            known->second.first.end()) {
      FailAt(key, known->second.second);
    }
  }
  switch (layout) {
  case Layout::None:
    return std::monostate{};
  case Layout::Raw: {
    std::vector<uint8_t> bytes;
    With(value, "bytes", [&](const Json& v) { bytes = HexBytes(v); });
    return bytes;
  }
  case Layout::Three:
    return ReadLayout3(value);
  // Leaves the switch for the return after it, which gives the function a value on every path.
  case Layout::Four:
    break;
  }
  return ReadLayout4(value);
}

// fit_entry_version shapes the default FIT's startup ACM entry; with a FIT entry list the list's
// own entries say it.
void ReadAcm(const Json& value, sim::BootGuardFlash& flash, uint32_t signature,
             bool fit_entries_given) {
  With(value, "address", [&](const Json& v) { flash.layout.acm = v.get<uint32_t>(); });
  Field(value, "date", flash.acm.date);
  Field(value, "svn", flash.acm.svn);
  Field(value, "size", flash.acm.size_bytes);
  // The match carries the version of the default entry: an empty one stands for 0x0100, a filled
  // one for 0x0200 with the values for this processor signature.
  With(value, "fit_entry_version", [&](const Json& v) {
    const auto version = v.get<uint16_t>();
    if (fit_entries_given) {
      Fail("applies to the default FIT only; \"fit_entries\" gives each entry's version");
    }
    if (version == 0x0100) {
      flash.acm_match.reset();
    } else if (version == 0x0200) {
      flash.acm_match = sim::AcmProcessorMatch::For(signature);
    } else {
      Fail("a startup ACM FIT entry is version 0x100 or 0x200");
    }
  });
}

void ReadRegisters(const Json& value, BootGuardScenario& boot_guard) {
  sim::BootGuardPlatform& r = boot_guard.setup.platform;
  Field(value, "status_msr", r.status_msr);
  Field(value, "acm_status", r.acm_status);
  Field(value, "boot_status_upper", r.boot_status_upper);
  Field(value, "acm_policy_status", r.acm_policy_status);
  // SetStartupLocality runs after the four status fields above are mapped, so a raw value given
  // for one of them cannot overwrite what it sets.
  With(value, "startup_locality", [&](const Json& v) {
    const auto locality = v.get<uint8_t>();
    if (locality != 0 && locality != 3) {
      Fail("the startup ACM starts the TPM at locality 0 or 3");
    }
    r.SetStartupLocality(locality);
  });
  Field(value, "power_management", r.power_management);
  With(value, "pm1_status",
       [&](const Json& v) { boot_guard.setup.pm1_status = v.get<uint16_t>(); });
  With(value, "pm1_control",
       [&](const Json& v) { boot_guard.setup.pm1_control = v.get<uint16_t>(); });
  // This signature is what from_json later hands to ReadAcm and ReadFitEntries for the processor
  // match.
  Field(value, "cpuid_1_eax", r.processor_signature);
}

} // namespace

void ReadFirmwareDescriptor(const Json& value, sim::DescriptorContents& contents,
                            std::optional<uint32_t>* pointer) {
  contents = ReadDescriptorContents(value);
  // A null pointer means the caller has no place for the value, as with the descriptor behind the
  // HOB; "pointer" is then left unread.
  if (pointer) {
    With(value, "pointer", [&](const Json& v) { *pointer = v.get<uint32_t>(); });
  }
}

void ReadDescriptorPointerHob(const Json& value, sim::FlashSetup& flash) {
  With(value, "address", [&](const Json& v) { flash.pointer_hob_address = v.get<uint32_t>(); });
  With(value, "descriptor",
       [&](const Json& v) { ReadFirmwareDescriptor(v, flash.pointed_descriptor, nullptr); });
  // Checked after both keys, on the resulting state rather than on their presence: a descriptor of
  // layout "none" maps to monostate, so it does not count without an address.
  if (!flash.pointer_hob_address &&
      std::holds_alternative<std::monostate>(flash.pointed_descriptor)) {
    Fail("a descriptor-pointer HOB needs \"address\" or \"descriptor\"");
  }
}

void ReadFlash(const Json& value, Scenario& scenario, const std::filesystem::path& base) {
  With(value, "size", [&](const Json& v) {
    scenario.board.flash.size = v.get<uint32_t>();
    // Tells BuildBoardConfig that the size is binding: a larger image is then refused, whereas
    // without the flag the flash grows to the image.
    scenario.flash_size_given = true;
  });
  With(value, "image", [&](const Json& v) {
    const std::filesystem::path path = v.get<std::string>();
    // The path is joined but not opened here: with base "boards", "fw.bin" becomes
    // "boards/fw.bin".
    scenario.flash_image = path.is_absolute() ? path : base / path;
  });
}

void from_json(const Json& value, BootGuardScenario& boot_guard) {
  Field(value, "present", boot_guard.present);
  Field(value, "startup_acm", boot_guard.setup.startup_acm);
  Field(value, "flash_structures", boot_guard.flash_structures);
  // Registers come first because "cpuid_1_eax" may change the signature copied below; read later,
  // the ACM and FIT matches would be made for the previous processor.
  With(value, "registers", [&](const Json& v) { ReadRegisters(v, boot_guard); });
  const uint32_t signature = boot_guard.setup.platform.processor_signature;
  // Flash() dereferences setup.flash without a check, so the setup passed in must already hold
  // flash structures, even when "flash_structures" is false; BoardBootGuard drops them afterwards.
  With(value, "acm", [&](const Json& v) {
    // Asks the enclosing object, since the list itself is mapped further down.
    ReadAcm(v, boot_guard.Flash(), signature, value.contains("fit_entries"));
  });
  With(value, "more_acms", [&](const Json& v) {
    // These are appended to the ACMs the setup already holds, and keys left out keep the defaults
    // of a fresh PlacedAcm.
    ForEach(v, [&](const Json& element) {
      sim::PlacedAcm more;
      Field(element, "address", more.address);
      Field(element, "date", more.header.date);
      Field(element, "svn", more.header.svn);
      Field(element, "size", more.header.size_bytes);
      boot_guard.Flash().more_acms.push_back(more);
    });
  });
  With(value, "key_manifest", [&](const Json& v) { ReadKeyManifest(v, boot_guard.Flash()); });
  With(value, "boot_policy_manifest",
       [&](const Json& v) { ReadBootPolicyManifest(v, boot_guard); });
  With(value, "fit_address",
       [&](const Json& v) { boot_guard.Flash().layout.fit = v.get<uint32_t>(); });
  With(value, "fit_entries",
       [&](const Json& v) { ReadFitEntries(v, boot_guard.Flash(), signature); });
  Field(value, "fit_header", boot_guard.Flash().fit_header);
  // Tests the document's keys, since the mapped values cannot show whether a key was given or
  // defaulted. "startup_acm" and "flash_structures" are not in the list and stay allowed.
  if (!boot_guard.present) {
    for (const char* key : {"registers", "acm", "more_acms", "key_manifest", "boot_policy_manifest",
                            "fit_address", "fit_entries", "fit_header"}) {
      if (value.contains(key)) {
        Fail(std::string("\"") + key + "\" given for a platform without Boot Guard");
      }
    }
  }
}

} // namespace mbsim

namespace sim {

using mbsim::Field;
using mbsim::Json;
using mbsim::With;

void from_json(const Json& value, DescriptorVersion& version) {
  // Shorter text is filled up with zeros; text of exactly the part's size is stored without a
  // terminating zero.
  With(value, "part1", [&](const Json& v) {
    version.part1 = mbsim::FixedText<pi::firmware_descriptor::v4::VersionPart1Size>(v);
  });
  With(value, "part2", [&](const Json& v) {
    version.part2 = mbsim::FixedText<pi::firmware_descriptor::v4::VersionPart2Size>(v);
  });
}

void from_json(const Json& value, DescriptorComponent& component) {
  Field(value, "slot", component.slot);
  With(value, "name", [&](const Json& v) {
    // The two short names are tried before GuidOf, which has to read any other value as a GUID.
    if (v == "scrtm") {
      component.name = pi::guids::ScrtmComponentName;
    } else if (v == "blob") {
      component.name = pi::guids::BlobComponentName;
    } else {
      component.name = mbsim::GuidOf(v);
    }
  });
  Field(value, "base", component.base);
  Field(value, "length", component.length);
  With(value, "block", [&](const Json& v) {
    component.block = mbsim::FixedHex<pi::firmware_descriptor::v4::ComponentBlockSize>(v);
  });
}

} // namespace sim
