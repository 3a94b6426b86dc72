// The scenario's top level, its boots, tokens, TPM, crypto service and measurements.
#include <algorithm>
#include <map>

#include "pi/base.h"
#include "pi/config_tokens.h"
#include "pi/guids.h"
#include "pi/measurement_ppi.h"
#include "pi/tcg_event.h"
#include "pi/tpm_algorithms.h"
#include "sim/crypto/crypto_services.h"
#include "sim/eventlog/algorithms.h"
#include "sim/eventlog/decode.h"
#include "sim/tpm/engine/tpm2_wire.h"
#include "tools/mbsim/scenario/scenario.h"
#include "tools/mbsim/scenario/scenario_parts.h"
#include "tools/mbsim/scenario/scenario_schema.h"

namespace mbsim {

namespace {

// A key that only one interface knows: refused under the other.
void OnlyFor(bool applies, const char* interface) {
  // The answer depends on the interface already stored in the TpmSetup, so "interface" must be
  // read before any key that is checked here.
  if (!applies) {
    Fail(std::string("applies to the ") + interface + " interface only");
  }
}

// A number is the mask itself. A list ORs together the bank bit of each algorithm, so naming one
// twice changes nothing and an empty list gives 0.
uint32_t ReadBankMask(const Json& value) {
  if (!value.is_array()) {
    return value.get<uint32_t>();
  }
  uint32_t mask = 0;
  ForEach(value,
          [&](const Json& element) { mask |= pi::FindAlgorithmById(AlgorithmId(element))->Bank; });
  return mask;
}

void ReadTpmDelays(const Json& value, sim::TpmSetup& tpm) {
  const bool fifo = tpm.interface == sim::TpmInterfaceKind::Fifo;
  const bool crb = tpm.interface == sim::TpmInterfaceKind::Crb;
  With(value, "command_us", [&](const Json& v) {
    // A delay both interfaces have is stored in both setups, so it holds whichever one is in use.
    // The keys that go through OnlyFor are stored in one setup and refused under the other
    // interface.
    tpm.fifo.costs.command_us = tpm.crb.costs.command_us = v.get<uint32_t>();
  });
  With(value, "locality_grant_us", [&](const Json& v) {
    tpm.fifo.locality_grant_us = tpm.crb.locality_grant_us = v.get<uint32_t>();
  });
  With(value, "command_ready_us", [&](const Json& v) {
    OnlyFor(fifo, "FIFO");
    tpm.fifo.command_ready_us = v.get<uint32_t>();
  });
  With(value, "cmd_ready_us", [&](const Json& v) {
    OnlyFor(crb, "CRB");
    tpm.crb.cmd_ready_us = v.get<uint32_t>();
  });
  With(value, "go_idle_us", [&](const Json& v) {
    OnlyFor(crb, "CRB");
    tpm.crb.go_idle_us = v.get<uint32_t>();
  });
  With(value, "access_ticks", [&](const Json& v) {
    tpm.fifo.costs.access_ticks = tpm.crb.costs.access_ticks = v.get<uint32_t>();
  });
}

// "every" or a number from 1.
std::optional<unsigned> EveryOrNumber(const Json& value) {
  // The text is not compared: any string counts as "every" and gives no number. Rejecting other
  // words is left to the validation that ParseScenario runs first.
  if (value.is_string()) {
    return std::nullopt;
  }
  return value.get<unsigned>();
}

sim::CommandFault ReadCommandFault(const Json& value) {
  sim::CommandFault fault;
  With(value, "command", [&](const Json& v) {
    if (v.is_number()) {
      fault.command_code = v.get<uint32_t>();
    } else if (v != "any") {
      // "any" reaches neither branch and leaves command_code at its default.
      fault.command_code = sim::tpm2::CommandCode(v.get<std::string>());
    }
  });
  With(value, "occurrence", [&](const Json& v) { fault.occurrence = EveryOrNumber(v); });
  With(value, "boot", [&](const Json& v) {
    const std::optional<unsigned> boot = EveryOrNumber(v);
    // The scenario counts boots from 1 and the fault from 0, so "boot": 1 becomes 0, while "every"
    // becomes no value. The subtraction is unsigned and needs a number of at least 1. The
    // occurrence above is stored as given, still counted from 1.
    fault.boot = boot ? std::optional<size_t>(*boot - 1) : std::nullopt;
  });
  With(value, "effect", [&](const Json& v) {
    fault.effect =
        Lookup<sim::FaultEffect>(v, {{"response_code", sim::FaultEffect::ResponseCode},
                                     {"cut_short", sim::FaultEffect::CutShort},
                                     {"too_long", sim::FaultEffect::TooLong},
                                     {"wrong_tag", sim::FaultEffect::WrongTag},
                                     {"no_completion", sim::FaultEffect::NoCompletion},
                                     {"interface_vanishes", sim::FaultEffect::InterfaceVanishes}});
  });
  // Must run after "effect" is read, because it compares the key with fault.effect. If the
  // scenario names no effect, the default one decides which of these keys are allowed.
  const auto only_for = [&](const char* key, std::initializer_list<sim::FaultEffect> effects,
                            const char* which) {
    if (value.contains(key) &&
        std::find(effects.begin(), effects.end(), fault.effect) == effects.end()) {
      FailAt(key, std::string("applies to the ") + which + " effect only");
    }
  };
  only_for("response_code", {sim::FaultEffect::ResponseCode}, "response_code");
  // Both effects change how long the response is, so they share the "length" key.
  only_for("length", {sim::FaultEffect::CutShort, sim::FaultEffect::TooLong},
           "cut_short or too_long");
  only_for("tag", {sim::FaultEffect::WrongTag}, "wrong_tag");
  Field(value, "response_code", fault.response_code);
  With(value, "length", [&](const Json& v) { fault.length = v.get<uint32_t>(); });
  Field(value, "tag", fault.tag);
  return fault;
}

void ReadTpmFaults(const Json& value, sim::TpmSetup& tpm) {
  const bool fifo = tpm.interface == sim::TpmInterfaceKind::Fifo;
  const bool crb = tpm.interface == sim::TpmInterfaceKind::Crb;
  // An absent TPM is neither, so even the keys that FIFO and CRB share are refused for it.
  const bool device = fifo || crb;
  With(value, "never_grant_locality", [&](const Json& v) {
    OnlyFor(device, "FIFO or CRB");
    // As with the delays, a shared fault is written to both setups, and only a key of one
    // interface is tied to it.
    tpm.fifo.never_grant_locality = tpm.crb.never_grant_locality = v.get<bool>();
  });
  With(value, "completion", [&](const Json& v) {
    OnlyFor(device, "FIFO or CRB");
    tpm.fifo.completion = tpm.crb.completion =
        Lookup<sim::TpmCompletion>(v, {{"normal", sim::TpmCompletion::Normal},
                                       {"only_after_cancel", sim::TpmCompletion::OnlyAfterCancel},
                                       {"never", sim::TpmCompletion::Never}});
  });
  With(value, "interface_id", [&](const Json& v) {
    OnlyFor(device, "FIFO or CRB");
    tpm.fifo.interface_id = tpm.crb.interface_id = v.get<uint32_t>();
  });
  With(value, "intf_capability", [&](const Json& v) {
    OnlyFor(fifo, "FIFO");
    tpm.fifo.intf_capability = v.get<uint32_t>();
  });
  With(value, "never_command_ready", [&](const Json& v) {
    OnlyFor(fifo, "FIFO");
    tpm.fifo.never_command_ready = v.get<bool>();
  });
  With(value, "expect_never_clears", [&](const Json& v) {
    OnlyFor(fifo, "FIFO");
    tpm.fifo.expect_never_clears = v.get<bool>();
  });
  With(value, "bursts", [&](const Json& v) {
    OnlyFor(fifo, "FIFO");
    // The scenario's list replaces the default one instead of adding to it.
    tpm.fifo.bursts.clear();
    ForEach(v, [&](const Json& burst) { tpm.fifo.bursts.push_back(burst.get<uint16_t>()); });
  });
  With(value, "burst_after", [&](const Json& v) {
    OnlyFor(fifo, "FIFO");
    tpm.fifo.burst_after = v.get<uint16_t>();
  });
  With(value, "cmd_ready_never_taken", [&](const Json& v) {
    OnlyFor(crb, "CRB");
    tpm.crb.cmd_ready_never_taken = v.get<bool>();
  });
  With(value, "idle_never_clears", [&](const Json& v) {
    OnlyFor(crb, "CRB");
    tpm.crb.idle_never_clears = v.get<bool>();
  });
  With(value, "idle_never_sets", [&](const Json& v) {
    OnlyFor(crb, "CRB");
    tpm.crb.idle_never_sets = v.get<bool>();
  });
  With(value, "commands", [&](const Json& v) {
    OnlyFor(device, "FIFO or CRB");
    // The given commands replace any default faults, and they stay in the order of the list.
    tpm.command_faults.clear();
    ForEach(v,
            [&](const Json& element) { tpm.command_faults.push_back(ReadCommandFault(element)); });
  });
}

// A member position, "version", or ALG.MEMBER.
unsigned ReadCryptoMember(const Json& value) {
  // A number is used as the position directly, without a check against the names below.
  if (value.is_number()) {
    return value.get<unsigned>();
  }
  const std::string& name = value.get_ref<const std::string&>();
  if (name == "version") {
    return sim::crypto_member::kVersion;
  }
  // A member's position is its algorithm's base plus an offset, so "sha256.feed" is kSha256 +
  // kFeed. This holds only while the members of each algorithm stand in the same order. The maps
  // are static and so are built once.
  static const std::map<std::string, unsigned> kBases = {
      {"sha1", sim::crypto_member::kSha1},     {"sha256", sim::crypto_member::kSha256},
      {"sha384", sim::crypto_member::kSha384}, {"sha512", sim::crypto_member::kSha512},
      {"sm3_256", sim::crypto_member::kSm3},
  };
  static const std::map<std::string, unsigned> kOffsets = {
      {"context_size", sim::crypto_member::kContextSize},
      {"start", sim::crypto_member::kStart},
      {"feed", sim::crypto_member::kFeed},
      {"finish", sim::crypto_member::kFinish},
  };
  // The name is split at its first dot. A name without a dot, or with either half unknown, falls
  // through to the error at the end.
  const size_t dot = name.find('.');
  if (dot != std::string::npos) {
    const auto base = kBases.find(name.substr(0, dot));
    const auto offset = kOffsets.find(name.substr(dot + 1));
    if (base != kBases.end() && offset != kOffsets.end()) {
      return base->second + offset->second;
    }
  }
  // No return follows, so Unreadable must not come back to this function.
  Unreadable(value);
}

// A TCG name (the event-log library's names) or a number.
uint32_t ReadEventType(const Json& value) {
  if (value.is_number()) {
    return value.get<uint32_t>();
  }
  const std::string& name = value.get_ref<const std::string&>();
  // The library only turns a number into a name, so the search runs the other way: it tries 0 to
  // 0x100 and 0x80000000 to 0x80000100, 257 values each, until a name matches. A type outside
  // these ranges has to be given as a number.
  for (uint64_t base : {0x0ull, 0x80000000ull}) {
    for (uint32_t i = 0; i <= 0x100; ++i) {
      const auto type = static_cast<uint32_t>(base + i);
      if (eventlog::FindEventTypeName(type) == name) {
        return type;
      }
    }
  }
  Fail("unknown event type \"" + name + "\"");
}

// Bytes given as "text" (its ASCII bytes) or "hex".
std::vector<uint8_t> ReadBytes(const Json& value) {
  const bool text = value.contains("text");
  // The two flags are equal both when neither key is there and when both are, so one comparison
  // refuses either case.
  if (text == value.contains("hex")) {
    Fail("give exactly one of \"text\" and \"hex\"");
  }
  if (text) {
    const std::string& s = value.at("text").get_ref<const std::string&>();
    // The characters are copied one to a byte with no terminating zero, so "abc" gives three
    // bytes.
    return {s.begin(), s.end()};
  }
  std::vector<uint8_t> bytes;
  With(value, "hex", [&](const Json& hex) { bytes = HexBytes(hex); });
  return bytes;
}

} // namespace

void ReadBoots(const Json& value, std::vector<sim::BootPlan>& boots) {
  // The scenario's list replaces the default boots; it is not added to them.
  boots.clear();
  ForEach(value, [&](const Json& element) {
    sim::BootPlan plan;
    element.get_to(plan);
    // boots holds the plans read so far, so it is empty only for the first element. A resume is
    // therefore refused in first place and accepted in any later one.
    if (plan.kind == sim::BootKind::S3Resume && boots.empty()) {
      FailAt("mode", "an S3 resume needs an earlier boot to resume from");
    }
    boots.push_back(plan);
  });
}

void ReadFoundation(const Json& value, sim::BoardConfig& board) {
  Field(value, "round_hob_lengths", board.foundation.round_hob_lengths);
  Field(value, "hob_arena_bytes", board.foundation.hob_arena_bytes);
  Field(value, "pool_bytes", board.foundation.pool_bytes);
  // The answer is one of these three statuses. It is stored on the board itself, as is the reset
  // limit below, while the other keys go into board.foundation.
  With(value, "register_for_shadow", [&](const Json& v) {
    board.shadow_answer = Lookup<pi::Status>(v, {{"EFI_SUCCESS", pi::EFI_SUCCESS},
                                                 {"EFI_ALREADY_STARTED", pi::EFI_ALREADY_STARTED},
                                                 {"EFI_NOT_FOUND", pi::EFI_NOT_FOUND}});
  });
  Field(value, "max_resets_per_boot", board.max_resets_per_boot);
}

// Lays the document over DefaultScenario: each part is read into the place its default already
// fills, so a key left out keeps the default. base is handed on to ReadFlash only.
Scenario ParseScenario(const nlohmann::json& document, const std::filesystem::path& base) {
  // Validation has to come first, because the readers take the shape of a value for granted, for
  // example when they treat whatever is not a number as a string.
  const Json valid = ValidateScenario(document);
  Scenario scenario = DefaultScenario();
  Field(valid, "description", scenario.description);
  With(valid, "boots", [&](const Json& v) { ReadBoots(v, scenario.board.boots); });
  Field(valid, "tokens", scenario.board.tokens);
  Field(valid, "tpm", scenario.board.tpm);
  Field(valid, "crypto", scenario.board.crypto);
  With(valid, "firmware_descriptor", [&](const Json& v) {
    ReadFirmwareDescriptor(v, scenario.board.flash.descriptor,
                           &scenario.board.flash.descriptor_pointer);
  });
  With(valid, "descriptor_pointer_hob",
       [&](const Json& v) { ReadDescriptorPointerHob(v, scenario.board.flash); });
  With(valid, "flash", [&](const Json& v) { ReadFlash(v, scenario, base); });
  Field(valid, "boot_guard", scenario.boot_guard);
  With(valid, "measurements", [&](const Json& v) {
    // Clearing happens only when the key is present, so an empty list gives a scenario without
    // measurements, while a missing key keeps the default ones.
    scenario.board.measurements.clear();
    ForEach(v, [&](const Json& element) {
      sim::ModuleMeasurement measurement;
      element.get_to(measurement);
      scenario.board.measurements.push_back(std::move(measurement));
    });
  });
  With(valid, "foundation", [&](const Json& v) { ReadFoundation(v, scenario.board); });
  return scenario;
}

} // namespace mbsim

namespace sim {

using mbsim::Fail;
using mbsim::Field;
using mbsim::ForEach;
using mbsim::Json;
using mbsim::Lookup;
using mbsim::With;

void from_json(const Json& value, BootPlan& plan) {
  // The kind is read before "tpm_state_saved", whose check depends on it.
  With(value, "mode", [&](const Json& v) {
    plan.kind =
        Lookup<BootKind>(v, {{"normal", BootKind::Normal}, {"s3_resume", BootKind::S3Resume}});
  });
  With(value, "tpm_state_saved", [&](const Json& v) {
    // The presence of the key is what counts: a normal boot is refused even with the value false.
    if (plan.kind != BootKind::S3Resume) {
      Fail("only an S3 resume has a saved TPM state");
    }
    plan.tpm_state_saved = v.get<bool>();
  });
}

// null and "none" are different answers: null gives no GUID at all, while "none" gives the GUID
// TpmInstanceNone. Whatever matches none of the words is read as a GUID.
std::optional<pi::Guid> ReadTpmDeviceInstance(const Json& value) {
  if (value.is_null()) {
    return std::nullopt;
  }
  if (value == "tpm20") {
    return pi::tokens::DefaultTpmDeviceInstance;
  }
  if (value == "tpm12") {
    return pi::guids::TpmInstanceTpm12;
  }
  if (value == "none") {
    return pi::guids::TpmInstanceNone;
  }
  return mbsim::GuidOf(value);
}

void from_json(const Json& value, TokenValues& tokens) {
  // The loop goes over the token table, not over the document, so a new token with a ScenarioKey
  // is read here without further code. Tokens without such a key cannot be set from a scenario.
  for (const pi::tokens::ConfigToken& token : pi::tokens::AllTokens) {
    if (token.ScenarioKey == nullptr) {
      continue;
    }
    With(value, token.ScenarioKey, [&](const Json& v) {
      if (token.Width == pi::tokens::TokenWidth::GuidPointer) {
        // Every token of this width lands in the one field tpm_device_instance, so a second GUID
        // token with a key would need a place of its own.
        tokens.tpm_device_instance = ReadTpmDeviceInstance(v);
      } else if (token.Number == pi::tokens::ActiveHashMask.Number) {
        // The hash mask has its own branch because it may also be a list of algorithm names, which
        // the plain number reading below could not take.
        SetNumericToken(tokens, token, mbsim::ReadBankMask(v));
      } else {
        SetNumericToken(tokens, token, v.get<uint32_t>());
      }
    });
  }
}

void from_json(const Json& value, TpmSetup& tpm) {
  With(value, "interface", [&](const Json& v) {
    // "tis" is no interface kind of its own but the FIFO with the Tis13 variant. Plain "fifo"
    // leaves the variant at its default.
    if (v == "tis") {
      tpm.interface = TpmInterfaceKind::Fifo;
      tpm.fifo.variant = FifoVariant::Tis13;
    } else {
      tpm.interface = Lookup<TpmInterfaceKind>(v, {{"fifo", TpmInterfaceKind::Fifo},
                                                   {"crb", TpmInterfaceKind::Crb},
                                                   {"absent", TpmInterfaceKind::Absent}});
    }
  });
  With(value, "crb_idle_bypass", [&](const Json& v) {
    // This and the readers of "delays" and "faults" look at tpm.interface, so they must stay after
    // the reading of "interface".
    mbsim::OnlyFor(tpm.interface == TpmInterfaceKind::Crb, "CRB");
    tpm.crb.idle_bypass = v.get<bool>();
  });
  With(value, "banks", [&](const Json& v) {
    tpm.banks.clear();
    ForEach(v, [&](const Json& bank) { tpm.banks.push_back(mbsim::AlgorithmId(bank)); });
  });
  With(value, "algorithms", [&](const Json& v) {
    // emplace makes an empty list that is present. An empty "algorithms" therefore still triggers
    // the check below, while a missing key with no default list skips it.
    tpm.algorithms.emplace();
    ForEach(v, [&](const Json& algorithm) {
      tpm.algorithms->push_back(mbsim::AlgorithmId(algorithm));
    });
  });
  // Runs after both keys are read and also covers default banks. With banks sha1 and sha256, an
  // "algorithms" list of only sha256 fails for bank 0, even if the scenario does not mention
  // "banks".
  if (tpm.algorithms) {
    for (size_t i = 0; i < tpm.banks.size(); ++i) {
      if (std::find(tpm.algorithms->begin(), tpm.algorithms->end(), tpm.banks[i]) ==
          tpm.algorithms->end()) {
        mbsim::FailAt("banks", "bank " + std::to_string(i) + " (" +
                                   pi::FindAlgorithmById(tpm.banks[i])->ReportName +
                                   ") is not among the TPM's \"algorithms\"");
      }
    }
  }
  With(value, "delays", [&](const Json& v) { mbsim::ReadTpmDelays(v, tpm); });
  With(value, "faults", [&](const Json& v) { mbsim::ReadTpmFaults(v, tpm); });
}

void from_json(const Json& value, CryptoSetup& crypto) {
  Field(value, "present", crypto.options.installed);
  Field(value, "version", crypto.options.version);
  With(value, "null_members", [&](const Json& v) {
    // Names and numbers both end up as positions, so "version" and its number give the same entry.
    crypto.null_members.clear();
    ForEach(v, [&](const Json& member) {
      crypto.null_members.push_back(mbsim::ReadCryptoMember(member));
    });
  });
}

void from_json(const Json& value, ModuleMeasurement& m) {
  Field(value, "pcr", m.pcr);
  With(value, "event_type", [&](const Json& v) { m.event_type = mbsim::ReadEventType(v); });
  Field(value, "flags", m.flags);
  // The return value tells whether the key was there. It is kept for the last check, since the
  // bytes alone could not show that "data" was given but empty.
  const bool data = With(value, "data", [&](const Json& v) { m.data = mbsim::ReadBytes(v); });
  if (!With(value, "event", [&](const Json& v) { m.event = mbsim::ReadBytes(v); })) {
    // Without an "event" the logged bytes are the measured ones, which is why "data" has to be
    // read first.
    m.event = m.data;
  }
  // Either bit says that the digests come from the scenario. The flags must have been read by now,
  // as the checks that follow rest on this.
  const bool given = (m.flags & (pi::DIGESTS_GIVEN_EXTEND | pi::DIGESTS_GIVEN_LOG_ONLY)) != 0;
  const bool digests = With(value, "digests", [&](const Json& v) {
    if (!given) {
      Fail("pre-computed digests need flags bit 0 (extend) or bit 1 (log only)");
    }
    for (const auto& item : v.items()) {
      const std::string& name = item.key();
      const Json& digest = item.value();
      mbsim::Within(name, [&] {
        // The algorithm is the member's key, a plain string, and is wrapped in a Json value
        // because AlgorithmId takes one.
        const uint16_t algorithm = mbsim::AlgorithmId(Json(name));
        std::vector<uint8_t> bytes = mbsim::HexBytes(digest);
        const uint16_t size = pi::FindAlgorithmById(algorithm)->DigestSize;
        // A digest under "digests" must have its algorithm's exact length, so a sha256 entry needs
        // 32 bytes. Odd lengths can be given through "digest_list".
        if (bytes.size() != size) {
          Fail("a " + name + " digest is " + std::to_string(size) + " bytes, not " +
               std::to_string(bytes.size()));
        }
        m.digests.push_back({algorithm, std::move(bytes)});
      });
    }
  });
  const bool listed = With(value, "digest_list", [&](const Json& v) {
    if (!given) {
      Fail("pre-computed digests need flags bit 0 (extend) or bit 1 (log only)");
    }
    // Both forms append to m.digests, so accepting the two together would mix their entries.
    if (digests) {
      Fail("give the digests either as \"digests\" or as \"digest_list\", not both");
    }
    // Taken as written: any order, an algorithm twice, unknown ids, any length and count, so
    // that the measurement service's refusals can be seen.
    ForEach(v, [&](const Json& entry) {
      const Json& algorithm = entry.at("algorithm");
      m.digests.push_back(
          {algorithm.is_number() ? algorithm.get<uint16_t>() : mbsim::AlgorithmId(algorithm),
           mbsim::HexBytes(entry.at("digest"))});
    });
  });
  // An empty "digests" or "digest_list" passes, because only the presence of a key is tested here.
  if (!digests && !listed && given) {
    Fail("flags bit 0 or 1 says the digests are given, but \"digests\" is missing");
  }
  // This comes last, so flags that promise digests without giving them are reported before a
  // needless "data".
  if (given && data) {
    mbsim::FailAt("data", "with pre-computed digests the module hashes nothing; give \"event\" "
                          "instead");
  }
}

} // namespace sim
