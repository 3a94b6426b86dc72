// The scenario's top level, its boots, tokens, TPM, crypto service and measurements.
#include <cstring>
#include <map>

#include "pi/base.h"
#include "pi/guids.h"
#include "pi/measurement_ppi.h"
#include "pi/tcg_event.h"
#include "pi/tpm_algorithms.h"
#include "sim/crypto/crypto_services.h"
#include "sim/eventlog/decode.h"
#include "tools/mbsim/app/scenario.h"
#include "tools/mbsim/app/scenario_error.h"
#include "tools/mbsim/app/scenario_parts.h"

namespace mbsim {

namespace {

// PCRs count from 0, so this is the largest index accepted in a measurement: 23 passes and 24 is
// refused.
constexpr uint32_t kLastPcr = 23;
// The limit given to Unsigned where a value goes into 32 bits, so that the casts to uint32_t lose
// nothing.
constexpr uint64_t kU32 = 0xFFFFFFFF;

// Replaces the default boots with the listed ones, in list order. The list is cleared first, so
// while an element is being read, boots holds just the ones before it.
void ReadBoots(const JsonValue& value, std::vector<sim::BootPlan>& boots) {
  boots.clear();
  for (const JsonValue& element : value.Elements()) {
    JsonObject boot(element);
    sim::BootPlan plan;
    if (auto mode = boot.Take("mode")) {
      plan.kind = mode->OneOf({"normal", "s3_resume"}) == 0 ? sim::BootKind::Normal
                                                            : sim::BootKind::S3Resume;
      // An empty list here means this is the first element. A lone "s3_resume" fails, while
      // "normal" followed by "s3_resume" passes because one plan is already stored.
      if (plan.kind == sim::BootKind::S3Resume && boots.empty()) {
        mode->Fail("an S3 resume needs an earlier boot to resume from");
      }
    }
    // Read after the mode, since the check depends on plan.kind. The key itself is refused on
    // another kind of boot, even when its value is false.
    if (auto saved = boot.Take("tpm_state_saved")) {
      if (plan.kind != sim::BootKind::S3Resume) {
        saved->Fail("only an S3 resume has a saved TPM state");
      }
      plan.tpm_state_saved = saved->Bool();
    }
    boot.Finish();
    boots.push_back(plan);
  }
  // The defaults are gone by now, so an empty array would leave nothing to run.
  if (boots.empty()) {
    value.Fail("at least one boot is needed");
  }
}

// Accepts a ready-made 32-bit mask or an array of algorithm names whose bank bits are ORed
// together. Banks with bits 0x1 and 0x2 give 0x3; a repeated name changes nothing, and an empty
// array gives 0.
uint32_t ReadBankMask(const JsonValue& value) {
  if (!value.value.is_array()) {
    return static_cast<uint32_t>(value.Unsigned(kU32));
  }
  uint32_t mask = 0;
  for (const JsonValue& element : value.Elements()) {
    // The lookup result is dereferenced unchecked because ReadAlgorithm returns only ids taken
    // from pi::HashAlgorithms.
    mask |= pi::FindAlgorithmById(ReadAlgorithm(element))->Bank;
  }
  return mask;
}

void ReadTokens(const JsonValue& value, sim::TokenSetup& tokens) {
  JsonObject object(value);
  if (auto mask = object.Take("active_hash_mask")) {
    tokens.active_hash_mask = ReadBankMask(*mask);
  }
  object.Unsigned("startup_policy", tokens.startup_policy);
  object.Unsigned("self_test_policy", tokens.self_test_policy);
  object.Unsigned("scrtm_policy", tokens.scrtm_policy);
  object.Unsigned("tpm_interface_type", tokens.tpm_interface_type);
  object.Unsigned("crb_skip_idle", tokens.crb_skip_idle);
  // There are three cases to keep apart: a missing key leaves the setup's value alone, null
  // empties the optional, and a string selects an instance.
  if (auto instance = object.Take("tpm_device_instance")) {
    if (instance->value.is_null()) {
      tokens.tpm_device_instance.reset();
    } else {
      const std::string text = instance->String();
      if (text == "tpm20") {
        tokens.tpm_device_instance = sim::kSimTpm20Instance;
      } else if (text == "tpm12") {
        tokens.tpm_device_instance = pi::guids::TpmInstanceTpm12;
      } else if (text == "none") {
        tokens.tpm_device_instance = pi::guids::TpmInstanceNone;
      } else {
        // Text that is none of the three short names is read as a GUID, so a new short name has to
        // be tested before this branch.
        tokens.tpm_device_instance = ToEfiGuid(instance->GuidValue());
      }
    }
  }
  object.Finish();
}

sim::TpmCompletion ReadCompletion(const JsonValue& value) {
  // OneOf gives the position of the word in this list, so the case labels follow its order and the
  // default stands for "never". Reordering the words means renumbering the cases.
  switch (value.OneOf({"normal", "only_after_cancel", "never"})) {
  case 0:
    return sim::TpmCompletion::Normal;
  case 1:
    return sim::TpmCompletion::OnlyAfterCancel;
  default:
    return sim::TpmCompletion::Never;
  }
}

// A key that only one interface knows: refused under the other.
std::optional<JsonValue> TakeFor(JsonObject& object, const std::string& key, bool applies,
                                 const char* interface) {
  // The key is taken before the check so that the failure can point at its value. A missing key is
  // never refused, whatever applies says.
  std::optional<JsonValue> value = object.Take(key);
  if (value && !applies) {
    value->Fail(std::string("applies to the ") + interface + " interface only");
  }
  return value;
}

// Delays common to both interfaces are stored in the FIFO and the CRB setup alike, so they need no
// check of the interface. The others go through TakeFor, which relies on tpm.interface being
// settled already.
void ReadTpmDelays(const JsonValue& value, sim::TpmSetup& tpm) {
  JsonObject object(value);
  const bool fifo = tpm.interface == sim::TpmInterfaceKind::Fifo;
  const bool crb = tpm.interface == sim::TpmInterfaceKind::Crb;
  if (auto v = object.Take("command_us")) {
    tpm.fifo.costs.command_us = tpm.crb.costs.command_us = v->Unsigned(kU32);
  }
  if (auto v = object.Take("locality_grant_us")) {
    tpm.fifo.locality_grant_us = tpm.crb.locality_grant_us = v->Unsigned(kU32);
  }
  if (auto v = TakeFor(object, "command_ready_us", fifo, "FIFO")) {
    tpm.fifo.command_ready_us = v->Unsigned(kU32);
  }
  if (auto v = TakeFor(object, "cmd_ready_us", crb, "CRB")) {
    tpm.crb.cmd_ready_us = v->Unsigned(kU32);
  }
  if (auto v = TakeFor(object, "go_idle_us", crb, "CRB")) {
    tpm.crb.go_idle_us = v->Unsigned(kU32);
  }
  if (auto v = object.Take("access_ticks")) {
    tpm.fifo.costs.access_ticks = tpm.crb.costs.access_ticks = v->Unsigned(kU32);
  }
  object.Finish();
}

// Unlike the common delays, the common faults need a device: under the "absent" interface they are
// refused, not stored unused. As in ReadTpmDelays, tpm.interface has to be final before this runs.
void ReadTpmFaults(const JsonValue& value, sim::TpmSetup& tpm) {
  JsonObject object(value);
  const bool fifo = tpm.interface == sim::TpmInterfaceKind::Fifo;
  const bool crb = tpm.interface == sim::TpmInterfaceKind::Crb;
  const bool device = fifo || crb;
  if (auto v = TakeFor(object, "never_grant_locality", device, "FIFO or CRB")) {
    tpm.fifo.never_grant_locality = tpm.crb.never_grant_locality = v->Bool();
  }
  if (auto v = TakeFor(object, "completion", device, "FIFO or CRB")) {
    tpm.fifo.completion = tpm.crb.completion = ReadCompletion(*v);
  }
  if (auto v = TakeFor(object, "interface_id", device, "FIFO or CRB")) {
    tpm.fifo.interface_id = tpm.crb.interface_id = static_cast<uint32_t>(v->Unsigned(kU32));
  }
  if (auto v = TakeFor(object, "intf_capability", fifo, "FIFO")) {
    tpm.fifo.intf_capability = static_cast<uint32_t>(v->Unsigned(kU32));
  }
  if (auto v = TakeFor(object, "never_command_ready", fifo, "FIFO")) {
    tpm.fifo.never_command_ready = v->Bool();
  }
  if (auto v = TakeFor(object, "expect_never_clears", fifo, "FIFO")) {
    tpm.fifo.expect_never_clears = v->Bool();
  }
  if (auto v = TakeFor(object, "bursts", fifo, "FIFO")) {
    // The listed counts replace the earlier ones instead of adding to them. Each has to fit 16
    // bits, and 0 is accepted here because burst_after takes over once the list ends.
    tpm.fifo.bursts.clear();
    for (const JsonValue& burst : v->Elements()) {
      tpm.fifo.bursts.push_back(static_cast<uint16_t>(burst.Unsigned(0xFFFF)));
    }
  }
  if (auto v = TakeFor(object, "burst_after", fifo, "FIFO")) {
    const uint64_t burst = v->Unsigned(0xFFFF);
    if (burst == 0) {
      v->Fail("a burst count of 0 after the listed bursts would never let a byte through");
    }
    tpm.fifo.burst_after = static_cast<uint16_t>(burst);
  }
  if (auto v = TakeFor(object, "cmd_ready_never_taken", crb, "CRB")) {
    tpm.crb.cmd_ready_never_taken = v->Bool();
  }
  if (auto v = TakeFor(object, "idle_never_clears", crb, "CRB")) {
    tpm.crb.idle_never_clears = v->Bool();
  }
  if (auto v = TakeFor(object, "idle_never_sets", crb, "CRB")) {
    tpm.crb.idle_never_sets = v->Bool();
  }
  object.Finish();
}

// The interface is read first, whatever the key order in the document, because crb_idle_bypass,
// the delays and the faults are all checked against it.
void ReadTpm(const JsonValue& value, sim::TpmSetup& tpm) {
  JsonObject object(value);
  if (auto v = object.Take("interface")) {
    switch (v->OneOf({"fifo", "tis", "crb", "absent"})) {
    case 0:
      tpm.interface = sim::TpmInterfaceKind::Fifo;
      break;
    // "tis" is a FIFO interface with another variant, so FIFO-only keys apply to it too. Plain
    // "fifo" leaves the variant as it was.
    case 1:
      tpm.interface = sim::TpmInterfaceKind::Fifo;
      tpm.fifo.variant = sim::FifoVariant::Tis13;
      break;
    case 2:
      tpm.interface = sim::TpmInterfaceKind::Crb;
      break;
    default:
      tpm.interface = sim::TpmInterfaceKind::Absent;
      break;
    }
  }
  if (auto v =
          TakeFor(object, "crb_idle_bypass", tpm.interface == sim::TpmInterfaceKind::Crb, "CRB")) {
    tpm.crb.idle_bypass = v->Bool();
  }
  // The listed banks replace the default ones and keep their order.
  if (auto v = object.Take("banks")) {
    tpm.banks.clear();
    for (const JsonValue& element : v->Elements()) {
      const uint16_t algorithm = ReadAlgorithm(element);
      // Compares with the banks stored so far, so the failure points at the repeat: in sha256,
      // sha1, sha256 it is the third element.
      for (uint16_t earlier : tpm.banks) {
        if (earlier == algorithm) {
          element.Fail("bank " + element.value.dump() + " listed twice");
        }
      }
      tpm.banks.push_back(algorithm);
    }
    // Checked after the loop because clear() has already dropped the defaults, and an empty array
    // would otherwise leave the TPM without a bank.
    if (tpm.banks.empty()) {
      v->Fail("a TPM 2.0 has at least one PCR bank allocated");
    }
  }
  if (auto v = object.Take("delays")) {
    ReadTpmDelays(*v, tpm);
  }
  if (auto v = object.Take("faults")) {
    ReadTpmFaults(*v, tpm);
  }
  object.Finish();
}

// Turns one of three spellings into a member's position: a number, the word "version", or a hash
// name and a function name joined by a dot.
unsigned ReadCryptoMember(const JsonValue& value) {
  // Numbers and "0x" strings are positions, limited to the last member, kCount - 1. Other strings
  // are treated as names below.
  if (!value.value.is_string() || value.value.get<std::string>().starts_with("0x")) {
    return static_cast<unsigned>(value.Unsigned(sim::crypto_member::kCount - 1));
  }
  const std::string name = value.String();
  if (name == "version") {
    return sim::crypto_member::kVersion;
  }
  // Built on the first call from kHashGroups, so a group added there can be named here without a
  // change to this function.
  static const std::map<std::string, unsigned> kBases = [] {
    std::map<std::string, unsigned> bases;
    for (const sim::crypto_member::HashGroup& group : sim::crypto_member::kHashGroups) {
      bases.emplace(pi::FindAlgorithmById(group.algorithm)->ReportName, group.base);
    }
    return bases;
  }();
  static const std::map<std::string, unsigned> kOffsets = {
      {"context_size", sim::crypto_member::kContextSize},
      {"start", sim::crypto_member::kStart},
      {"feed", sim::crypto_member::kFeed},
      {"finish", sim::crypto_member::kFinish},
  };
  // Splits at the first dot: "sha256.start" becomes "sha256", which gives the group's base, and
  // "start", which gives kStart, and the position is their sum.
  const size_t dot = name.find('.');
  if (dot != std::string::npos) {
    const auto base = kBases.find(name.substr(0, dot));
    const auto offset = kOffsets.find(name.substr(dot + 1));
    // Both halves have to be known. Otherwise control falls to the failure below, as it does for a
    // name without a dot; Fail does not return, so no value is needed after it.
    if (base != kBases.end() && offset != kOffsets.end()) {
      return base->second + offset->second;
    }
  }
  value.Fail("unknown crypto member \"" + name +
             "\" (expected a position, \"version\" or a name like \"sha256.start\")");
}

void ReadCrypto(const JsonValue& value, sim::CryptoSetup& crypto) {
  JsonObject object(value);
  object.Bool("present", crypto.options.installed);
  object.Unsigned("version", crypto.options.version);
  // The array replaces the list of null members, so an empty one means that no member is null.
  if (auto v = object.Take("null_members")) {
    crypto.null_members.clear();
    for (const JsonValue& element : v->Elements()) {
      crypto.null_members.push_back(ReadCryptoMember(element));
    }
  }
  object.Finish();
}

// A string starting with "EV_" is looked up by name; any other value is read as a 32-bit number.
uint32_t ReadEventType(const JsonValue& value) {
  if (value.value.is_string() && value.value.get<std::string>().starts_with("EV_")) {
    const std::string name = value.String();
    // The lookup goes from type to name, so the name is found by trying types in two windows, 0 to
    // 0x100 and 0x80000000 to 0x80000100. EV_EFI_VARIABLE_DRIVER_CONFIG, 0x80000001, matches at i
    // = 1 of the second. A type outside both windows can be given only as a number.
    for (uint64_t base : {0x0ull, 0x80000000ull}) {
      for (uint32_t i = 0; i <= 0x100; ++i) {
        const auto type = static_cast<uint32_t>(base + i);
        if (eventlog::FindEventTypeName(type) == name) {
          return type;
        }
      }
    }
    value.Fail("unknown event type \"" + name + "\"");
  }
  return static_cast<uint32_t>(value.Unsigned(kU32));
}

// Bytes given as "text" (its ASCII bytes) or "hex".
std::vector<uint8_t> ReadBytes(const JsonValue& value) {
  JsonObject object(value);
  std::optional<JsonValue> text = object.Take("text");
  std::optional<JsonValue> hex = object.Take("hex");
  object.Finish();
  // The two flags are equal both when neither key is there and when both are, so one comparison
  // refuses either case and leaves hex set whenever text is not.
  if (text.has_value() == hex.has_value()) {
    value.Fail("give exactly one of \"text\" and \"hex\"");
  }
  if (text) {
    const std::string s = text->String();
    // Only the characters are copied, with no terminating zero, so empty text gives no bytes.
    return {s.begin(), s.end()};
  }
  return hex->Hex();
}

// Reads one measurement and checks that its flags, data and digests agree. The flags are read
// before the digests because they decide whether digests are required or refused.
sim::ModuleMeasurement ReadMeasurement(const JsonValue& value) {
  JsonObject object(value);
  sim::ModuleMeasurement m;
  if (auto v = object.Take("pcr")) {
    m.pcr = static_cast<uint32_t>(v->Unsigned(kLastPcr));
  }
  if (auto v = object.Take("event_type")) {
    m.event_type = ReadEventType(*v);
  }
  object.Unsigned("flags", m.flags);
  std::optional<JsonValue> data = object.Take("data");
  if (data) {
    m.data = ReadBytes(*data);
  }
  if (auto v = object.Take("event")) {
    m.event = ReadBytes(*v);
  } else {
    // Without its own "event", the log entry carries the measured data, so this has to follow the
    // reading of data.
    m.event = m.data;
  }
  // Either bit means the digests come from the scenario. With flags 0x1 a missing "digests" fails;
  // with neither bit set, a present one does.
  const bool given = (m.flags & (pi::DIGESTS_GIVEN_EXTEND | pi::DIGESTS_GIVEN_LOG_ONLY)) != 0;
  if (auto v = object.Take("digests")) {
    if (!given) {
      v->Fail("pre-computed digests need flags bit 0 (extend) or bit 1 (log only)");
    }
    JsonObject digests(*v);
    // The JSON library keeps object members sorted by key, so the digests are stored in name
    // order, not in the order written.
    for (const auto& [name, digest] : v->value.items()) {
      // ReadAlgorithm reads a value, but here the algorithm is a member's name. Wrapping the name
      // with the member's pointer lets the same lookup work and makes failures point at that
      // member.
      const JsonValue key{nlohmann::json(name), ChildPointer(v->pointer, name)};
      const uint16_t algorithm = ReadAlgorithm(key);
      std::vector<uint8_t> bytes = digests.Take(name)->Hex();
      const uint16_t digest_size = pi::FindAlgorithmById(algorithm)->DigestSize;
      // The length has to match the algorithm exactly: a sha256 digest is 32 bytes, so 31 or 33
      // are refused, with both sizes in the message.
      if (bytes.size() != digest_size) {
        key.Fail("a " + name + " digest is " + std::to_string(digest_size) + " bytes, not " +
                 std::to_string(bytes.size()));
      }
      m.digests.push_back({algorithm, std::move(bytes)});
    }
  } else if (given) {
    value.Fail("flags bit 0 or 1 says the digests are given, but \"digests\" is missing");
  }
  // Data is refused even when "event" is given too, since nothing would hash it.
  if (given && data) {
    data->Fail("with pre-computed digests the module hashes nothing; give \"event\" instead");
  }
  object.Finish();
  return m;
}

void ReadFoundation(const JsonValue& value, sim::BoardConfig& board) {
  JsonObject object(value);
  object.Bool("round_hob_lengths", board.foundation.round_hob_lengths);
  // The shifts are limits in bytes: 64u << 20 is 64 MiB for the HOB arena, and 256u << 20 on the
  // next line is 256 MiB for the pool.
  object.Unsigned("hob_arena_bytes", board.foundation.hob_arena_bytes, 64u << 20);
  object.Unsigned("pool_bytes", board.foundation.pool_bytes, 256u << 20);
  if (auto v = object.Take("register_for_shadow")) {
    // The accepted names and their statuses share one table. The names go to OneOf in table order,
    // so the position it returns also indexes the table, and a new answer needs just one new pair.
    static const std::vector<std::pair<std::string, pi::Status>> kAnswers = {
        {"EFI_SUCCESS", pi::EFI_SUCCESS},
        {"EFI_ALREADY_STARTED", pi::EFI_ALREADY_STARTED},
        {"EFI_NOT_FOUND", pi::EFI_NOT_FOUND},
    };
    std::vector<std::string> names;
    for (const auto& [name, status] : kAnswers) {
      names.push_back(name);
    }
    board.shadow_answer = kAnswers[v->OneOf(names)].second;
  }
  object.Unsigned("max_resets_per_boot", board.max_resets_per_boot, 16);
  object.Finish();
}

} // namespace

// The name has to equal a ReportName exactly, including case. A returned id is therefore always in
// pi::HashAlgorithms, which lets callers use FindAlgorithmById without a null check.
uint16_t ReadAlgorithm(const JsonValue& value) {
  const std::string name = value.String();
  for (const pi::HashAlgorithm& algorithm : pi::HashAlgorithms) {
    if (name == algorithm.ReportName) {
      return algorithm.AlgorithmId;
    }
  }
  value.Fail("unknown algorithm \"" + name + "\"");
}

// The three integer fields are assigned as values, which keeps them independent of byte order, and
// the trailing bytes are copied in sequence.
pi::Guid ToEfiGuid(const JsonValue::Guid& guid) {
  pi::Guid out{};
  out.Data1 = guid.data1;
  out.Data2 = guid.data2;
  out.Data3 = guid.data3;
  std::memcpy(out.Data4, guid.data4, sizeof(out.Data4));
  return out;
}

// Starts from DefaultScenario and lets each section present overwrite its part, so a section left
// out keeps its defaults. Sections are read in this fixed order, not the document's. The base path
// is used for the flash section alone.
Scenario ParseScenario(const nlohmann::json& document, const std::filesystem::path& base) {
  Scenario scenario = DefaultScenario();
  JsonObject object(JsonValue{document, ""});
  object.String("description", scenario.description);
  if (auto v = object.Take("boots")) {
    ReadBoots(*v, scenario.board.boots);
  }
  if (auto v = object.Take("tokens")) {
    ReadTokens(*v, scenario.board.tokens);
  }
  if (auto v = object.Take("tpm")) {
    ReadTpm(*v, scenario.board.tpm);
  }
  if (auto v = object.Take("crypto")) {
    ReadCrypto(*v, scenario.board.crypto);
  }
  if (auto v = object.Take("firmware_descriptor")) {
    ReadFirmwareDescriptor(*v, scenario.board.flash.descriptor,
                           &scenario.board.flash.descriptor_pointer);
  }
  if (auto v = object.Take("descriptor_pointer_hob")) {
    ReadDescriptorPointerHob(*v, scenario.board.flash);
  }
  if (auto v = object.Take("flash")) {
    ReadFlash(*v, scenario, base);
  }
  if (auto v = object.Take("boot_guard")) {
    ReadBootGuard(*v, scenario.boot_guard);
  }
  if (auto v = object.Take("measurements")) {
    // The list replaces the default measurements. Unlike the boots, it may be empty, which leaves
    // nothing to measure.
    scenario.board.measurements.clear();
    for (const JsonValue& element : v->Elements()) {
      scenario.board.measurements.push_back(ReadMeasurement(element));
    }
  }
  if (auto v = object.Take("foundation")) {
    ReadFoundation(*v, scenario.board);
  }
  object.Finish();
  return scenario;
}

} // namespace mbsim
