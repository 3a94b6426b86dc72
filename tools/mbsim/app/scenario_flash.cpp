// The scenario's flash: the firmware descriptor and its pointers, a flash image, and the Boot
// Guard registers and structures.
#include <algorithm>
#include <cstring>

#include "sim/eventlog/algorithms.h"
#include "tools/mbsim/app/scenario.h"
#include "tools/mbsim/app/scenario_error.h"
#include "tools/mbsim/app/scenario_parts.h"

namespace mbsim {

namespace {

constexpr uint64_t kU32 = 0xFFFFFFFF;
constexpr uint64_t kU16 = 0xFFFF;
// 16 shifted left by 20 is 16,777,216 bytes, or 16 MiB.
constexpr uint32_t kMaxFlashSize = 16u << 20;

// Reads bytes into a fixed field. Shorter input is padded with zeros at the end, so 2 bytes in a
// 4-byte field leave the last 2 zero; longer input fails rather than being cut.
template <size_t N> std::array<uint8_t, N> FixedHex(const JsonValue& value) {
  const std::vector<uint8_t> hex = value.Hex();
  if (hex.size() > N) {
    value.Fail(std::to_string(hex.size()) + " bytes do not fit the " + std::to_string(N) +
               "-byte field");
  }
  std::array<uint8_t, N> bytes{};
  std::copy(hex.begin(), hex.end(), bytes.begin());
  return bytes;
}

void ReadVersion(const JsonValue& value, sim::DescriptorVersion& version) {
  JsonObject object(value);
  if (auto v = object.Take("part1")) {
    version.part1 = FixedText<pi::firmware_descriptor::v4::VersionPart1Size>(*v);
  }
  if (auto v = object.Take("part2")) {
    version.part2 = FixedText<pi::firmware_descriptor::v4::VersionPart2Size>(*v);
  }
  object.Finish();
}

sim::DescriptorComponent ReadComponent(const JsonValue& value) {
  JsonObject object(value);
  sim::DescriptorComponent component;
  // Slots count from 0, so the highest one allowed is one below the component count.
  object.Unsigned("slot", component.slot, pi::firmware_descriptor::v4::ComponentCount - 1);
  if (auto v = object.Take("name")) {
    const std::string name = v->String();
    if (name == "scrtm") {
      component.name = pi::guids::ScrtmComponentName;
    } else if (name == "blob") {
      component.name = pi::guids::BlobComponentName;
    } else {
      // Text that is neither of the two short names has to be a GUID.
      component.name = ToEfiGuid(v->GuidValue());
    }
  }
  object.Unsigned("base", component.base);
  object.Unsigned("length", component.length);
  if (auto v = object.Take("block")) {
    component.block = FixedHex<pi::firmware_descriptor::v4::ComponentBlockSize>(*v);
  }
  object.Finish();
  return component;
}

// Starts from the sample descriptor, so keys the scenario omits keep the sample's values. The
// caller owns the object and calls Finish after taking its own remaining keys.
sim::Layout4Descriptor ReadLayout4(JsonObject& object) {
  sim::Layout4Descriptor d = sim::SampleLayout4Descriptor();
  object.Unsigned("layout_version", d.layout_version);
  if (auto v = object.Take("version")) {
    ReadVersion(*v, d.version);
  }
  if (auto v = object.Take("components")) {
    // A given list replaces the sample's components instead of adding to them; an empty list
    // leaves none.
    d.components.clear();
    for (const JsonValue& element : v->Elements()) {
      sim::DescriptorComponent component = ReadComponent(element);
      // Each component is compared with those already accepted, so slots 0, 1, 0 fail at the third
      // element, and the error points there.
      for (const sim::DescriptorComponent& earlier : d.components) {
        if (earlier.slot == component.slot) {
          element.Fail("slot " + std::to_string(component.slot) + " used twice");
        }
      }
      d.components.push_back(component);
    }
  }
  return d;
}

// Works like ReadLayout4: the sample provides the defaults and the caller finishes the object.
sim::Layout3Descriptor ReadLayout3(JsonObject& object) {
  sim::Layout3Descriptor d = sim::SampleLayout3Descriptor();
  object.Unsigned("layout_version", d.layout_version);
  object.Unsigned("block_size", d.block_size);
  object.Unsigned("blob_base", d.blob_base);
  object.Unsigned("blob_length", d.blob_length);
  object.Unsigned("second_base", d.second_base);
  object.Unsigned("second_length", d.second_length);
  object.Unsigned("check_word", d.check_word);
  if (auto v = object.Take("block")) {
    d.block = FixedHex<pi::firmware_descriptor::v3::RequiredBlockSize>(*v);
  }
  if (auto v = object.Take("version")) {
    ReadVersion(*v, d.version);
  }
  return d;
}

// Picks the descriptor form from "layout". Without that key it is layout 4; "none" gives an empty
// descriptor, "raw" takes the bytes as they are, and the numbers 3 and 4 go to their readers.
sim::DescriptorContents ReadDescriptorContents(JsonObject& object) {
  std::optional<JsonValue> layout = object.Take("layout");
  if (!layout) {
    return ReadLayout4(object);
  }
  if (layout->value.is_string()) {
    if (layout->OneOf({"none", "raw"}) == 0) {
      return std::monostate{};
    }
    std::optional<JsonValue> bytes = object.Take("bytes");
    if (!bytes) {
      // Reported at "layout" because there is no "bytes" value to point to.
      layout->Fail("a raw descriptor needs \"bytes\"");
    }
    return bytes->Hex();
  }
  const uint64_t number = layout->Unsigned(kU16);
  if (number == 4) {
    return ReadLayout4(object);
  }
  if (number == 3) {
    return ReadLayout3(object);
  }
  layout->Fail("layout " + std::to_string(number) +
               " cannot be built (3, 4, \"none\" or \"raw\" with \"bytes\")");
}

// The bound makes the narrowing cast lossless: a larger value fails instead of wrapping.
uint32_t ReadAddress(const JsonValue& value) {
  return static_cast<uint32_t>(value.Unsigned(kU32));
}

// fit_entry_version shapes the default FIT's startup ACM entry; with a FIT entry list the list's
// own entries say it.
void ReadAcm(const JsonValue& value, sim::BootGuardFlash& flash, uint32_t signature,
             bool fit_entries_given) {
  JsonObject object(value);
  if (auto v = object.Take("address")) {
    flash.layout.acm = ReadAddress(*v);
  }
  object.Unsigned("date", flash.acm.date);
  object.Unsigned("svn", flash.acm.svn);
  if (auto v = object.Take("size")) {
    const uint64_t size = v->Unsigned(kU32);
    // 0x40 is 64, so a size of 63 fails and 64 is accepted.
    if (size < 0x40) {
      v->Fail("a startup ACM is at least its 64-byte header");
    }
    flash.acm.size_bytes = static_cast<uint32_t>(size);
  }
  if (auto v = object.Take("fit_entry_version")) {
    const uint64_t version = v->Unsigned(kU16);
    // With an entry list this key would have no effect, so it is refused instead of ignored.
    if (fit_entries_given) {
      v->Fail("applies to the default FIT only; \"fit_entries\" gives each entry's version");
    }
    if (version == 0x0100) {
      // Version 0x0100 carries no processor match, so any match held so far is dropped; 0x0200
      // derives one from the signature the caller passes.
      flash.acm_match.reset();
    } else if (version == 0x0200) {
      flash.acm_match = sim::AcmProcessorMatch::For(signature);
    } else {
      v->Fail("a startup ACM FIT entry is version 0x100 or 0x200");
    }
  }
  object.Finish();
}

void ReadRegisters(const JsonValue& value, BootGuardSetup& boot_guard) {
  JsonObject object(value);
  // The fields are changed in place, so registers the scenario omits keep their defaults.
  sim::BootGuardPlatform& r = boot_guard.registers;
  object.Unsigned("status_msr", r.status_msr);
  object.Unsigned("acm_status", r.acm_status);
  object.Unsigned("boot_status_upper", r.boot_status_upper);
  object.Unsigned("acm_policy_status", r.acm_policy_status);
  if (auto v = object.Take("startup_locality")) {
    const uint64_t locality = v->Unsigned(3);
    // The bound of 3 still lets 1 and 2 through, and this check rejects them.
    if (locality != 0 && locality != 3) {
      v->Fail("the startup ACM starts the TPM at locality 0 or 3");
    }
    r.SetStartupLocality(static_cast<uint8_t>(locality));
  }
  object.Unsigned("power_management", r.power_management);
  if (auto v = object.Take("pm1_status")) {
    // Kept beside the registers, not in them: StartBootGuard applies both PM1 values after its S3
    // changes, which could otherwise overwrite them.
    boot_guard.pm1_status = static_cast<uint16_t>(v->Unsigned(kU16));
  }
  if (auto v = object.Take("pm1_control")) {
    boot_guard.pm1_control = static_cast<uint16_t>(v->Unsigned(kU16));
  }
  object.Unsigned("cpuid_1_eax", r.processor_signature);
  object.Finish();
}

} // namespace

// Reads a descriptor and, if the caller passes a place for it, the address of its pointer. With a
// null pointer argument the "pointer" key is not taken, as for the descriptor nested in a pointer
// HOB.
void ReadFirmwareDescriptor(const JsonValue& value, sim::DescriptorContents& contents,
                            std::optional<uint32_t>* pointer) {
  JsonObject object(value);
  contents = ReadDescriptorContents(object);
  if (pointer) {
    if (auto v = object.Take("pointer")) {
      *pointer = ReadAddress(*v);
    }
  }
  object.Finish();
}

void ReadDescriptorPointerHob(const JsonValue& value, sim::FlashSetup& flash) {
  JsonObject object(value);
  if (auto v = object.Take("address")) {
    flash.pointer_hob_address = ReadAddress(*v);
  }
  if (auto v = object.Take("descriptor")) {
    ReadFirmwareDescriptor(*v, flash.pointed_descriptor, nullptr);
  }
  object.Finish();
  // Checked after both keys are read. A descriptor with layout "none" counts as absent, so it
  // still needs an address.
  if (!flash.pointer_hob_address &&
      std::holds_alternative<std::monostate>(flash.pointed_descriptor)) {
    value.Fail("a descriptor-pointer HOB needs \"address\" or \"descriptor\"");
  }
}

void ReadFlash(const JsonValue& value, Scenario& scenario, const std::filesystem::path& base) {
  JsonObject object(value);
  if (auto v = object.Take("size")) {
    const uint64_t size = v->Unsigned(kU32);
    // The flash ends at 4 GiB, so it must reach down to the descriptor address, plus another
    // 0x1000 bytes. Were that address 0x20000 below 4 GiB, the minimum would be 0x21000.
    const uint64_t minimum = 0x100000000ull - sim::kDescriptorAddress + 0x1000;
    if (size < minimum || size > kMaxFlashSize) {
      v->Fail("flash size " + std::to_string(size) + " outside " + std::to_string(minimum) +
              " to " + std::to_string(kMaxFlashSize) + " bytes");
    }
    scenario.board.flash.size = static_cast<size_t>(size);
    // Tells BuildBoardConfig to refuse an image larger than this size; without it the flash grows
    // to fit.
    scenario.flash_size_given = true;
  }
  if (auto v = object.Take("image")) {
    const std::filesystem::path path = v->String();
    if (path.empty()) {
      v->Fail("empty file name");
    }
    // A relative name is resolved against the caller's base directory, not the process's working
    // directory.
    scenario.flash_image = path.is_absolute() ? path : base / path;
  }
  object.Finish();
}

// Reads the Boot Guard section. The registers come first because the ACM and the FIT entries
// derive processor matches from the signature found there.
void ReadBootGuard(const JsonValue& value, BootGuardSetup& boot_guard) {
  JsonObject object(value);
  object.Bool("present", boot_guard.present);
  object.Bool("startup_acm", boot_guard.startup_acm);
  object.Bool("flash_structures", boot_guard.flash_structures);
  if (auto v = object.Take("registers")) {
    ReadRegisters(*v, boot_guard);
  }
  // Must stay after the registers are read, or a scenario's own "cpuid_1_eax" would not reach the
  // matches.
  const uint32_t signature = boot_guard.registers.processor_signature;
  if (auto v = object.Take("acm")) {
    // Looks ahead for the entry list, which is read further down, so that ReadAcm can refuse a
    // conflicting "fit_entry_version".
    ReadAcm(*v, boot_guard.flash, signature, object.Has("fit_entries"));
  }
  if (auto v = object.Take("key_manifest")) {
    ReadKeyManifest(*v, boot_guard.flash);
  }
  if (auto v = object.Take("boot_policy_manifest")) {
    ReadBootPolicyManifest(*v, boot_guard);
  }
  if (auto v = object.Take("fit_address")) {
    boot_guard.flash.layout.fit = ReadAddress(*v);
  }
  if (auto v = object.Take("fit_entries")) {
    ReadFitEntries(*v, boot_guard.flash, signature);
  }
  if (auto v = object.Take("fit_header")) {
    ReadFitHeader(*v, boot_guard.flash.fit_header);
  }
  object.Finish();
  if (!boot_guard.present) {
    // These keys describe Boot Guard contents and make no sense without it. "startup_acm" and
    // "flash_structures" are not listed, so they may accompany "present": false.
    for (const char* key : {"registers", "acm", "key_manifest", "boot_policy_manifest",
                            "fit_address", "fit_entries", "fit_header"}) {
      if (object.Has(key)) {
        value.Fail(std::string("\"") + key + "\" given for a platform without Boot Guard");
      }
    }
  }
}

} // namespace mbsim
