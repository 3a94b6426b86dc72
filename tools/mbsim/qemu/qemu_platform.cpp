/*
 * Maps a scenario to the QEMU platform that realises it, or refuses it at the first thing that
 * platform cannot do. QemuPlatformOf runs one step per section of the scenario, and the steps fill
 * separate fields of one QemuPlatform. They draw on two sources: the document shows which keys
 * were written, and CheckKeys refuses by that alone; the Scenario holds the values as read, so a
 * default can be refused as well. A refusal is thrown through Refuse, so no partly filled platform
 * reaches the caller.
 */
#include "tools/mbsim/qemu/qemu_platform.h"

#include <algorithm>
#include <string_view>

#include "pi/config_tokens.h"
#include "pi/guids.h"
#include "pi/tpm_algorithms.h"
#include "platforms/qemu/crypto/crypto_services_ppi.h"
#include "tools/mbsim/error/error.h"

namespace mbsim::qemu {

namespace {

namespace format = ::qemu::config_format;
using Json = nlohmann::json;

// The text in what completes the sentence "the QEMU platform cannot ...", so it starts with a
// verb. Being noreturn, it may end a function that returns a value, as in Declared.
[[noreturn]] void Refuse(const std::string& pointer, const std::string& what) {
  throw JsonError(pointer, "the QEMU platform cannot " + what);
}

// A key of an object: read below (refusal null), or refused with this reason.
struct KeyRule {
  std::string_view key;
  const char* refusal;
};

// Refuses the first key of the object at pointer that a rule refuses or that no rule names.
void CheckKeys(const Json& document, const std::string& pointer,
               const std::vector<KeyRule>& rules) {
  // The empty pointer stands for the whole document. A section that was not written has no keys to
  // refuse, so the built-in scenario's empty document passes every call.
  const Json* object = document.contains(Json::json_pointer(pointer))
                           ? &document.at(Json::json_pointer(pointer))
                           : nullptr;
  if (object == nullptr) {
    return;
  }
  // nlohmann::json keeps an object's keys sorted, so the first key refused is the first by name,
  // not the first in the file.
  for (const auto& item : object->items()) {
    const auto rule = std::find_if(rules.begin(), rules.end(),
                                   [&](const KeyRule& r) { return r.key == item.key(); });
    if (rule == rules.end()) {
      Refuse(ChildPointer(pointer, item.key()), "realise this key");
    }
    // The key's presence is enough: it is refused whatever its value, even one that would change
    // nothing.
    if (rule->refusal != nullptr) {
      Refuse(ChildPointer(pointer, item.key()), rule->refusal);
    }
  }
}

// A null refusal lets a section through here; its own keys are looked at by the later steps. A key
// missing from this list is refused as one the platform cannot realise, so a new scenario key has
// to be added here before it can be used with QEMU.
void CheckTopLevel(const Json& document) {
  CheckKeys(document, "",
            {{"$schema", nullptr},
             {"description", nullptr},
             {"boots", nullptr},
             {"tokens", nullptr},
             {"tpm", nullptr},
             {"crypto", nullptr},
             {"boot_guard", nullptr},
             {"measurements", nullptr},
             {"foundation", nullptr},
             {"firmware_descriptor",
              "take a firmware descriptor from a scenario (its descriptor is the ROM's own)"},
             {"descriptor_pointer_hob", "leave DescriptorPointerHob (no module of its ROM does)"},
             {"flash", "take flash contents from a scenario (its flash is the ROM file)"}});
}

void CheckBootGuard(const Json& document, const Scenario& scenario) {
  // Tests the value as read, not the written key, so a scenario that leaves it out is judged by
  // the default. It comes before the key check, so this is the refusal reported when Boot Guard
  // structures are given as well.
  if (scenario.boot_guard.present) {
    Refuse("/boot_guard/present", "have Boot Guard (QEMU has none): give false");
  }
  CheckKeys(document, "/boot_guard",
            {{"present", nullptr},
             {"startup_acm", "run a startup ACM (QEMU has no Boot Guard)"},
             {"flash_structures", "carry Boot Guard structures (its ROM has no FIT)"}});
}

void ReadBoots(const Json& document, const Scenario& scenario, QemuPlatform& platform) {
  const std::vector<sim::BootPlan>& boots = scenario.board.boots;
  for (size_t i = 0; i < boots.size(); ++i) {
    const std::string pointer = ChildPointer("/boots", i);
    CheckKeys(document, pointer, {{"mode", nullptr}, {"tpm_state_saved", nullptr}});
    // The first boot passes both tests. A second Normal boot is refused at "/boots/1"; with one
    // normal boot and two resumes, the second resume is refused at "/boots/2".
    if (i > 0 && boots[i].kind == sim::BootKind::Normal) {
      Refuse(pointer, "boot normally again (it runs one normal boot, then at most one S3 resume)");
    }
    if (i > 1) {
      Refuse(pointer, "resume from S3 a second time");
    }
  }
  // The loop leaves at most two boots here, the second not a Normal one. With a single boot, s3
  // keeps its initial Off.
  if (boots.size() == 2) {
    platform.s3 = boots[1].tpm_state_saved ? format::S3Plan::StateSaved : format::S3Plan::StateLost;
  }
}

// An empty optional is the scenario's null and is passed on as Unset, which is distinct from None,
// the GUID that declares that there is no TPM.
format::TpmDeclared Declared(const std::optional<pi::Guid>& instance) {
  if (!instance) {
    return format::TpmDeclared::Unset;
  }
  if (*instance == pi::tokens::DefaultTpmDeviceInstance) {
    return format::TpmDeclared::Tpm20;
  }
  if (*instance == pi::guids::TpmInstanceTpm12) {
    return format::TpmDeclared::Tpm12;
  }
  if (*instance == pi::guids::TpmInstanceNone) {
    return format::TpmDeclared::None;
  }
  Refuse("/tokens/tpm_device_instance",
         "declare another TPM device instance than \"tpm20\", \"tpm12\", \"none\" or null");
}

void ReadTokens(const Json& document, const Scenario& scenario, QemuPlatform& platform) {
  // The accepted keys come from the token table itself, so a token given a ScenarioKey there is
  // accepted here without a change. Tokens without one cannot be set from a scenario.
  std::vector<KeyRule> rules;
  for (const pi::tokens::ConfigToken& token : pi::tokens::AllTokens) {
    if (token.ScenarioKey != nullptr) {
      rules.push_back({token.ScenarioKey, nullptr});
    }
  }
  CheckKeys(document, "/tokens", rules);
  const sim::TokenValues& values = scenario.board.tokens;
  // Taken from the values as read whether or not the key was written, unlike the numeric tokens
  // below, which are passed on only when the scenario sets them.
  platform.tpm_declared = Declared(values.tpm_device_instance);
  const Json::json_pointer tokens("/tokens");
  for (const pi::tokens::ConfigToken& token : pi::tokens::AllTokens) {
    // GUID tokens are skipped because a QemuToken holds a 32-bit number; the TPM device instance
    // travels in tpm_declared instead.
    if (token.ScenarioKey == nullptr || token.Width == pi::tokens::TokenWidth::GuidPointer ||
        !document.contains(tokens) || !document.at(tokens).contains(token.ScenarioKey)) {
      continue;
    }
    const uint32_t value = sim::NumericToken(values, token);
    // The mask has one bit per hash algorithm, so SM3_256 is refused even when it is set together
    // with others.
    if (token.Number == pi::tokens::ActiveHashMask.Number && (value & pi::BankSm3_256) != 0) {
      Refuse(ChildPointer("/tokens", token.ScenarioKey),
             "hash SM3_256 (its crypto services have no SM3_256)");
    }
    platform.tokens.push_back({token.Number, value});
  }
}

void ReadTpm(const Json& document, const Scenario& scenario, QemuPlatform& platform) {
  CheckKeys(document, "/tpm",
            {{"interface", nullptr},
             {"banks", nullptr},
             {"crb_idle_bypass", nullptr},
             {"delays", "set the TPM's delays (QEMU's device and swtpm answer in their own time)"},
             {"faults", "inject faults into the TPM's interface or its commands"},
             {"algorithms", "restrict the TPM's algorithms (swtpm implements its own)"}});
  const sim::TpmSetup& tpm = scenario.board.tpm;
  switch (tpm.interface) {
  case sim::TpmInterfaceKind::Fifo:
    if (tpm.fifo.variant == sim::FifoVariant::Tis13) {
      Refuse("/tpm/interface", "offer the TIS 1.3 interface (QEMU's tpm-tis is a PTP FIFO)");
    }
    platform.device = QemuTpmDevice::TpmTis;
    break;
  case sim::TpmInterfaceKind::Crb:
    if (tpm.crb.idle_bypass) {
      Refuse("/tpm/crb_idle_bypass", "offer CapCRBIdleBypass (QEMU's tpm-crb has none)");
    }
    platform.device = QemuTpmDevice::TpmCrb;
    break;
  case sim::TpmInterfaceKind::Absent:
    platform.device = QemuTpmDevice::None;
    // Without a TPM there are no banks to set up: platform.banks stays empty and the bank check
    // below does not apply.
    return;
  }
  // Checked before the sort, so that i is still the position in the scenario's list: for sha256
  // followed by sm3_256 the error points at "/tpm/banks/1".
  for (size_t i = 0; i < tpm.banks.size(); ++i) {
    if (tpm.banks[i] == pi::TPM_ALG_SM3_256) {
      Refuse(ChildPointer("/tpm/banks", i),
             "allocate an sm3_256 bank (its crypto services have no SM3_256)");
    }
  }
  platform.banks = tpm.banks;
  // Sorted by algorithm id, so the order in which a scenario lists its banks makes no difference:
  // {0x000B, 0x0004} becomes {0x0004, 0x000B}.
  std::sort(platform.banks.begin(), platform.banks.end());
}

void ReadCrypto(const Json& document, const Scenario& scenario, QemuPlatform& platform) {
  CheckKeys(document, "/crypto",
            {{"present", nullptr}, {"version", nullptr}, {"null_members", nullptr}});
  const sim::CryptoSetup& crypto = scenario.board.crypto;
  platform.crypto = crypto.options.installed;
  // With no crypto services installed, their version and null members have no effect, so they are
  // not held against the scenario.
  if (!platform.crypto) {
    return;
  }
  if (crypto.options.version != ::qemu::CryptoServicesVersion) {
    Refuse("/crypto/version",
           "answer another Version than " + std::to_string(::qemu::CryptoServicesVersion));
  }
  if (!crypto.null_members.empty()) {
    Refuse("/crypto/null_members", "leave members of its crypto services null");
  }
}

// Text the ROM reads back as written: one line, not starting with a blank (the ROM skips blanks
// before the text), within its length.
bool IsConfigText(const std::vector<uint8_t>& bytes) {
  // The test for emptiness comes first because bytes[0] is read after it. Blanks are refused only
  // at the start: "a b" passes and " a" does not. A line break anywhere would end the setting's
  // line early.
  return !bytes.empty() && bytes.size() <= format::MaxMeasuredTextBytes && bytes[0] != ' ' &&
         bytes[0] != '\t' && std::find(bytes.begin(), bytes.end(), '\n') == bytes.end() &&
         std::find(bytes.begin(), bytes.end(), '\r') == bytes.end();
}

void ReadMeasurements(const Json& document, const Scenario& scenario, QemuPlatform& platform) {
  const std::vector<sim::ModuleMeasurement>& measurements = scenario.board.measurements;
  // With the key left out, the measurements read are the built-in ones, which the ROM cannot make.
  // They are refused here as a whole, so that the message names the missing key and not an entry
  // the scenario never wrote.
  if (!document.contains("measurements") && !measurements.empty()) {
    Refuse("/measurements", "make mbsim's built-in measurements (binary data, event data apart "
                            "from it): give \"measurements\", [] for none");
  }
  for (size_t i = 0; i < measurements.size(); ++i) {
    const std::string pointer = ChildPointer("/measurements", i);
    // Reached at the first entry past the limit, before it is looked at. So platform.measurements
    // holds at most MaxMeasurements entries, the number the size assertion in qemu_config_text.cpp
    // counts on.
    if (i == format::MaxMeasurements) {
      Refuse(pointer,
             "make more than " + std::to_string(format::MaxMeasurements) + " measurements");
    }
    CheckKeys(document, pointer,
              {{"pcr", nullptr},
               {"event_type", nullptr},
               {"data", nullptr},
               {"event", nullptr},
               {"flags", nullptr},
               {"digests", "measure pre-computed digests (its modules hash text)"},
               {"digest_list", "measure pre-computed digests (its modules hash text)"}});
    const sim::ModuleMeasurement& m = measurements[i];
    if (m.flags != 0) {
      Refuse(pointer + "/flags", "pass HashLogExtendEvent flags (its modules hash and extend)");
    }
    if (!IsConfigText(m.data)) {
      Refuse(pointer + "/data", "measure these bytes: it measures text of 1 to " +
                                    std::to_string(format::MaxMeasuredTextBytes) +
                                    " bytes on one line that starts with no blank");
    }
    // The configuration line has room for one text, which serves as both the hashed data and the
    // event data, so the two must be equal byte for byte.
    if (m.event != m.data) {
      Refuse(pointer + "/event", "log event data apart from the measured text");
    }
    platform.measurements.push_back({m.pcr, m.event_type, {m.data.begin(), m.data.end()}});
  }
}

void CheckFoundation(const Json& document, const Scenario& scenario) {
  CheckKeys(document, "/foundation",
            {{"round_hob_lengths", nullptr},
             {"hob_arena_bytes", "change its PEI Foundation's room for HOBs"},
             {"pool_bytes", "change its PEI Foundation's room for pool"},
             {"register_for_shadow", "override the answers of RegisterForShadow"},
             {"max_resets_per_boot", "change how often a boot may reset"}});
  // The value as read is tested here too, so a default of false would be refused although the key
  // was never written.
  if (!scenario.board.foundation.round_hob_lengths) {
    Refuse("/foundation/round_hob_lengths",
           "build HOBs of the length asked for (its PEI Foundation rounds every HOB's length up "
           "to 8): give true");
  }
}

} // namespace

// No step reads what another has filled in, so their order decides only which refusal is reported
// when a scenario has several. The top level goes first, so an unknown section is named before any
// problem inside a known one.
QemuPlatform QemuPlatformOf(const nlohmann::json& document, const Scenario& scenario) {
  QemuPlatform platform;
  CheckTopLevel(document);
  CheckBootGuard(document, scenario);
  ReadBoots(document, scenario, platform);
  ReadTokens(document, scenario, platform);
  ReadTpm(document, scenario, platform);
  ReadCrypto(document, scenario, platform);
  ReadMeasurements(document, scenario, platform);
  CheckFoundation(document, scenario);
  return platform;
}

} // namespace mbsim::qemu
