// Every TPM command of whole boots fails in turn, in each way a TPM can fail: a normal boot, an S3
// resume with the TPM's state saved and one with it lost, a bank reallocation and a Boot Guard
// boot, over FIFO and CRB. Each row states what the module's rules make of that failure, found by
// walking the boot as those rules describe it (a failed bank query fails the bring-up, and in the
// Boot Guard notification leaves TpmFailureHob; TPM2_SelfTest's response code is not judged; a
// refused PCR_Allocate is reported and the boot goes on; every failed extend leaves TpmFailureHob
// and refuses every later measurement, ...), and the test compares the boot with it: the commands
// that reached the TPM, the resets, TpmFailureHob (never more than one), the status codes,
// TpmStartedPpi, the final ActiveHashMask, each measurement's success and the events logged. In
// every row the platform sees no rule broken and the log replays to the TPM's PCRs but where the
// failure took an event with it. The table of rows is printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "pi/guids.h"
#include "pi/status_code.h"
#include "pi/tpm_algorithms.h"
#include "sim/board/board.h"
#include "sim/board/log_check.h"
#include "sim/tpm/engine/tpm2_wire.h"

using namespace sim::tpm2;

namespace {

// What the module reads where the fault strikes.
enum class Seen : uint8_t {
  ErrorCode, // a well-formed answer carrying an error code
  // The exchange fails: no completion, a malformed header, an answer that runs out, a TPM 1.2
  // tag, an answer too large to take. A device error for every command but TPM2_Startup, whose
  // failure of any kind ends the bring-up.
  DeviceError,
  Stale, // over CRB, half an answer followed by what the buffer held: not predicted
};

struct EffectCase {
  const char* name;
  sim::FaultEffect effect;
  std::optional<uint32_t> length;
  uint16_t tag;
  Seen over_fifo;
  Seen over_crb;
};

// Over CRB an answer cut short leaves the rest of the data buffer as it was: the command's own
// bytes follow the delivered ones, so a header cut after its size field reads the command code
// as its response code.
const EffectCase kEffects[] = {
    {"response_code", sim::FaultEffect::ResponseCode, std::nullopt, 0, Seen::ErrorCode,
     Seen::ErrorCode},
    {"cut_to_header_part", sim::FaultEffect::CutShort, 6, 0, Seen::DeviceError, Seen::ErrorCode},
    {"cut_to_half", sim::FaultEffect::CutShort, std::nullopt, 0, Seen::DeviceError, Seen::Stale},
    {"too_long", sim::FaultEffect::TooLong, std::nullopt, 0, Seen::DeviceError, Seen::DeviceError},
    {"tpm12_tag", sim::FaultEffect::WrongTag, std::nullopt, sim::kDefaultFaultTag,
     Seen::DeviceError, Seen::DeviceError},
    {"unknown_tag", sim::FaultEffect::WrongTag, std::nullopt, 0x8003, Seen::DeviceError,
     Seen::DeviceError},
    {"no_completion", sim::FaultEffect::NoCompletion, std::nullopt, 0, Seen::DeviceError,
     Seen::DeviceError},
    {"interface_vanishes", sim::FaultEffect::InterfaceVanishes, std::nullopt, 0, Seen::DeviceError,
     Seen::DeviceError},
};

struct InterfaceCase {
  const char* name;
  sim::TpmInterfaceKind kind;
  Seen EffectCase::*seen;
  // What every command after the window vanished meets: over FIFO the TPM never takes the command
  // (its expect bit reads set); over CRB the TPM never becomes ready.
  Seen after_vanishing;
};

const InterfaceCase kFifo{"fifo", sim::TpmInterfaceKind::Fifo, &EffectCase::over_fifo,
                          Seen::DeviceError};
const InterfaceCase kCrb{"crb", sim::TpmInterfaceKind::Crb, &EffectCase::over_crb,
                         Seen::DeviceError};

enum class BootKind : uint8_t { Normal, S3StateSaved, S3StateLost, BankReallocation, BootGuard };

struct BootCase {
  const char* name;
  BootKind kind;
};

constexpr uint32_t kSha1 = 0x01;
constexpr uint32_t kSha256 = 0x02;
// The banks libtpms implements: SHA-1, SHA-256, SHA-384 and SHA-512.
constexpr uint32_t kLibtpmsBanks = 0x0F;
constexpr uint32_t kModuleInstances = 0x0F;
// The Boot Guard notification's log-only events: S-CRTM version, startup locality, IBB digest.
constexpr unsigned kBootGuardLogOnlyEvents = 3;
constexpr unsigned kMeasurements = 2;
// EV_NO_ACTION: the Boot Guard startup locality event's type.
constexpr uint32_t kEvNoAction = 0x03;

sim::BoardConfig Platform(BootKind kind) {
  sim::BoardConfig config;
  config.measurements = {{1, 0x0D, {'a'}, {'a'}, 0, {}}, {2, 0x0D, {'b'}, {'b'}, 0, {}}};
  switch (kind) {
  case BootKind::S3StateSaved:
  case BootKind::S3StateLost:
    config.boots = {sim::BootPlan{},
                    sim::BootPlan{sim::BootKind::S3Resume, kind == BootKind::S3StateSaved}};
    break;
  case BootKind::BankReallocation:
    config.tokens.active_hash_mask = kSha256;
    config.tpm.banks = {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256};
    break;
  case BootKind::BootGuard:
    config.boot_guard.emplace();
    break;
  case BootKind::Normal:
    break;
  }
  return config;
}

bool IsS3Resume(BootKind kind) {
  return kind == BootKind::S3StateSaved || kind == BootKind::S3StateLost;
}

// The S3 resume follows the normal boot that brought the TPM up.
size_t SweptBootIndex(BootKind kind) {
  return IsS3Resume(kind) ? 1 : 0;
}

// What the boot should come to.
struct Expected {
  std::vector<uint32_t> commands; // reaching the TPM, over every attempt of the swept boot
  unsigned attempts = 1;
  bool failure_hob = false;
  size_t status_codes = 0;
  bool tpm_started = false;
  uint32_t active_hash_mask = 0;
  std::vector<bool> measured; // each of the board's measurements
  size_t events = 0;
  bool predicted = true; // false: a stale CRB answer, only the rules of every row are checked
  std::string story;
};

// The module's rules walked over one boot with the fault in place.
class Rules {
public:
  Rules(unsigned faulted, Seen seen, bool vanishes, Seen after_vanishing)
      : faulted_(faulted), seen_(seen), vanishes_(vanishes), after_vanishing_(after_vanishing) {}

  Expected Walk(BootKind kind) {
    if (IsS3Resume(kind)) {
      expected_.active_hash_mask = kSha1 | kSha256; // adopted from the TPM by the first boot
      S3Resume(kind == BootKind::S3StateLost);
    } else {
      const uint32_t configured = kind == BootKind::BankReallocation ? kSha256 : 0;
      expected_.active_hash_mask = configured;
      registered_ = configured == 0 ? kModuleInstances : configured & kModuleInstances;
      NormalBoot(kind);
    }
    return expected_;
  }

private:
  // The TPM's own answer (nullopt) or what the fault makes the module read.
  std::optional<Seen> Send(uint32_t code) {
    ++sent_;
    if (vanished_) {
      return after_vanishing_;
    }
    expected_.commands.push_back(code);
    if (sent_ != faulted_) {
      return std::nullopt;
    }
    vanished_ = vanishes_;
    if (seen_ == Seen::Stale) {
      expected_.predicted = false;
    }
    return seen_;
  }

  void Tell(const std::string& what) {
    expected_.story += expected_.story.empty() ? what : "; " + what;
  }

  // tpm_refuses: the TPM's own answer is an error (a resume without a saved state). Its
  // TPM_RC_INITIALIZE, after the startup ACM or a resume, counts as success.
  bool Startup(bool tpm_refuses) { return !Send(kCcStartup) && !tpm_refuses; }

  // The response code is not judged; a failed exchange is.
  bool SelfTest() {
    const std::optional<Seen> seen = Send(kCcSelfTest);
    return !seen || *seen == Seen::ErrorCode;
  }

  bool Succeeds(uint32_t code) { return !Send(code); }

  enum class Measured : uint8_t { Yes, DeviceError, Refused };

  // The TPM may have extended the PCR whatever spoilt its answer: every failed extend marks the
  // TPM failed.
  Measured Measure() {
    if (expected_.failure_hob) {
      return Measured::Refused; // without touching the TPM
    }
    if (Send(kCcPcrExtend)) {
      MarkTpmFailed();
      return Measured::DeviceError;
    }
    ++expected_.events;
    return Measured::Yes;
  }

  void MarkTpmFailed() {
    expected_.failure_hob = true;
    ++expected_.status_codes;
  }

  void BringUpFails() {
    MarkTpmFailed();
    Tell("bring-up fails");
  }

  enum class Banks : uint8_t { Kept, Reallocated, Unknown };

  // The TPM starts with SHA-1 and SHA-256 allocated, out of the four banks it implements; after a
  // reallocation (which resets the platform) only the wanted banks remain. A failed query leaves
  // every token and the allocation as they were.
  Banks SyncBanks() {
    const uint32_t supported = kLibtpmsBanks;
    const uint32_t active = reallocated_ ? kSha256 : kSha1 | kSha256;
    if (!Succeeds(kCcGetCapability)) {
      Tell("bank query fails");
      return Banks::Unknown;
    }
    uint32_t configured = expected_.active_hash_mask;
    if (configured == 0) {
      configured = active;
    }
    const uint32_t wanted = registered_ & configured & active;
    if (wanted != active && wanted != 0) {
      if (Succeeds(kCcPcrAllocate)) {
        Tell("banks reallocated, reset");
        reallocated_ = true;
        ++expected_.attempts;
        return Banks::Reallocated;
      }
      ++expected_.status_codes;
      Tell("allocation refused and reported");
    }
    expected_.active_hash_mask = configured & supported;
    return Banks::Kept;
  }

  void NormalBoot(BootKind kind) {
    // Another module's measurements fail while the measurement service is missing.
    expected_.measured.assign(kMeasurements, false);
    for (;;) {
      if (!Startup(false)) {
        BringUpFails();
        return;
      }
      const Banks banks = SyncBanks();
      if (banks == Banks::Unknown) {
        BringUpFails();
        return;
      }
      if (banks == Banks::Kept) {
        break;
      }
    }
    if (!SelfTest()) {
      BringUpFails();
      return;
    }
    expected_.tpm_started = true;
    if (kind == BootKind::BootGuard) {
      BootGuardEvents();
    }
    for (unsigned i = 0; i < kMeasurements; ++i) {
      const Measured measured = Measure();
      expected_.measured[i] = measured == Measured::Yes;
      Report(measured, "measurement " + std::to_string(i + 1));
    }
    // The firmware's two events; a failure of the first skips the second.
    const Measured version = Measure();
    Report(version, "S-CRTM version event");
    if (version == Measured::Yes) {
      Report(Measure(), "firmware blob event");
    }
  }

  void Report(Measured measured, const std::string& what) {
    if (measured == Measured::DeviceError) {
      Tell(what + " fails, TPM marked failed");
    }
  }

  // The locality request is a register exchange: a vanished window ends the notification before
  // any command, and silently. A failed bank query marks the TPM failed, as a failed extend does.
  void BootGuardEvents() {
    if (vanished_) {
      Tell("no Boot Guard events");
      return;
    }
    if (!Succeeds(kCcGetCapability)) {
      MarkTpmFailed();
      Tell("no Boot Guard events, TPM marked failed");
      return;
    }
    expected_.events += kBootGuardLogOnlyEvents;
    Report(Measure(), "policy event");
  }

  void S3Resume(bool state_lost) {
    bool separators = false;
    if (!Startup(state_lost)) {
      if (!Startup(false)) {
        BringUpFails();
        return;
      }
      separators = true;
      if (!state_lost) {
        Tell("resume refused, TPM restarted");
      }
    }
    registered_ = kModuleInstances & expected_.active_hash_mask;
    if (SyncBanks() == Banks::Unknown) {
      BringUpFails();
      return;
    }
    if (separators) {
      for (unsigned pcr = 0; pcr < 8; ++pcr) {
        Report(Measure(), "separator " + std::to_string(pcr));
      }
    }
    expected_.tpm_started = true;
  }

  unsigned faulted_;
  Seen seen_;
  bool vanishes_;
  Seen after_vanishing_;
  unsigned sent_ = 0;
  bool vanished_ = false;
  bool reallocated_ = false;
  uint32_t registered_ = 0;
  Expected expected_;
};

// The module's commands of one attempt: from its TPM2_Startup at locality 0 on. The startup ACM,
// which runs before the module at every power-on of a Boot Guard boot, starts the TPM at
// locality 3.
std::vector<const sim::CommandRecord*> ModuleCommands(const sim::BootResult& boot) {
  std::vector<const sim::CommandRecord*> commands;
  for (const sim::CommandRecord& record : boot.tpm_commands) {
    if (!commands.empty() || (record.command_code == kCcStartup && record.locality == 0)) {
      commands.push_back(&record);
    }
  }
  return commands;
}

struct Observed {
  std::vector<const sim::BootResult*> attempts; // of the swept boot
  std::vector<uint32_t> commands;
  const sim::CommandRecord* faulted = nullptr;
  size_t failure_hobs = 0;
  size_t status_codes = 0;
  std::vector<bool> measured;
  std::vector<eventlog::Event> log;

  const sim::BootResult& Last() const { return *attempts.back(); }
};

Observed Observe(const sim::RunResult& run, size_t swept) {
  Observed observed;
  for (const sim::BootResult& boot : run.boots) {
    if (boot.boot != swept) {
      continue;
    }
    observed.attempts.push_back(&boot);
    observed.status_codes += boot.status_codes.size();
    for (const sim::CommandRecord* record : ModuleCommands(boot)) {
      observed.commands.push_back(record->command_code);
      if (record->fault) {
        observed.faulted = record;
      }
    }
  }
  const sim::BootResult& last = observed.Last();
  observed.failure_hobs = last.GuidHobData(pi::guids::TpmFailureHob).size();
  for (const sim::MeasurementRecord& m : last.measurements) {
    observed.measured.push_back(!pi::IsError(m.status));
  }
  observed.log = sim::EventLog(last);
  return observed;
}

std::string Names(const std::vector<uint32_t>& codes) {
  std::string names;
  for (uint32_t code : codes) {
    std::string name = CommandName(code);
    names += (names.empty() ? "" : " ") + name.substr(name.find('_') + 1);
  }
  return names;
}

// The PCRs whose replay may lag behind the TPM: the PCR of an extend that the TPM executed before
// its answer was spoilt, and PCR 0 when the Boot Guard events, which the startup ACM extended, are
// missing from the log.
std::set<uint32_t> PcrsAllowedToDiffer(const Observed& observed, BootKind kind) {
  std::set<uint32_t> pcrs;
  const sim::CommandRecord* faulted = observed.faulted;
  if (faulted != nullptr && faulted->command_code == kCcPcrExtend && !faulted->response.empty()) {
    pcrs.insert(Reader(faulted->command, kHeaderSize).U32());
  }
  bool boot_guard_logged = false;
  for (const eventlog::Event& event : observed.log) {
    boot_guard_logged = boot_guard_logged || (event.pcr == 0 && event.type == kEvNoAction);
  }
  if (kind == BootKind::BootGuard && !boot_guard_logged) {
    pcrs.insert(0);
  }
  return pcrs;
}

// The log the TPM's PCRs reflect: an S3 resume that the TPM took (its state restored) continues
// the previous boot's log; one that restarted the TPM begins afresh.
std::vector<eventlog::Event> ReplayedLog(const sim::RunResult& run, const Observed& observed,
                                         BootKind kind) {
  if (!IsS3Resume(kind)) {
    return observed.log;
  }
  const sim::BootResult& resume = observed.Last();
  const bool resumed = !resume.tpm_commands.empty() &&
                       resume.tpm_commands[0].command_code == kCcStartup &&
                       !resume.tpm_commands[0].response.empty() &&
                       resume.tpm_commands[0].response_code == kRcSuccess;
  if (!resumed) {
    return observed.log;
  }
  std::vector<eventlog::Event> log = sim::EventLog(run.boots[0]);
  log.insert(log.end(), observed.log.begin(), observed.log.end());
  return log;
}

// Whether a TPM2_Startup of the attempt took effect in the TPM: one the fault answered in the
// TPM's place did not.
bool TpmStarted(const sim::BootResult& boot) {
  for (const sim::CommandRecord& record : boot.tpm_commands) {
    if (record.command_code == kCcStartup && !record.response.empty() &&
        (record.response_code == kRcSuccess || record.response_code == kRcInitialize)) {
      return true;
    }
  }
  return false;
}

// The rules of every row, predicted or not.
void ExpectTheRulesOfEveryRow(sim::Board& board, const sim::RunResult& run,
                              const Observed& observed, BootKind kind) {
  for (const sim::BootResult& boot : run.boots) {
    for (const std::string& fault : boot.faults) {
      ADD_FAILURE() << fault;
    }
  }
  EXPECT_LE(observed.failure_hobs, 1u);
  for (const sim::BootResult* attempt : observed.attempts) {
    EXPECT_TRUE(attempt->HasPpi(pi::guids::TpmInitCompletePpi) || attempt->ended_by_reset);
    for (const sim::StatusCodeRecord& code : attempt->status_codes) {
      EXPECT_EQ(code.type, pi::TpmFailureCodeType);
      EXPECT_EQ(code.value, pi::TpmFailureCodeValue);
    }
  }
  const sim::BootResult& last = observed.Last();
  if (!last.HasPpi(pi::guids::TpmStartedPpi)) {
    // A failed bring-up: nobody may measure, and nothing is logged.
    EXPECT_EQ(observed.failure_hobs, 1u);
    EXPECT_FALSE(last.HasPpi(pi::guids::MeasurementPpi));
    EXPECT_TRUE(observed.log.empty());
  }
  if (!TpmStarted(last)) {
    EXPECT_TRUE(observed.log.empty()); // and its PCRs cannot be read
    return;
  }
  const std::set<uint32_t> allowed = PcrsAllowedToDiffer(observed, kind);
  const sim::LogCheck check = sim::CheckLogAgainstTpm(board.Tpm(), ReplayedLog(run, observed, kind),
                                                      last.tokens.active_hash_mask);
  EXPECT_TRUE(check.verdict.malformations.empty());
  for (const eventlog::PcrMismatch& mismatch : check.verdict.mismatches) {
    EXPECT_TRUE(allowed.contains(mismatch.pcr)) << "PCR " << mismatch.pcr << " differs";
  }
}

void ExpectPredicted(const Expected& expected, const Observed& observed) {
  const sim::BootResult& last = observed.Last();
  EXPECT_EQ(Names(observed.commands), Names(expected.commands));
  EXPECT_EQ(observed.attempts.size(), expected.attempts);
  EXPECT_EQ(observed.failure_hobs > 0, expected.failure_hob);
  EXPECT_EQ(observed.status_codes, expected.status_codes);
  EXPECT_EQ(last.HasPpi(pi::guids::TpmStartedPpi), expected.tpm_started);
  EXPECT_EQ(last.tokens.active_hash_mask, expected.active_hash_mask);
  EXPECT_EQ(observed.measured, expected.measured);
  EXPECT_EQ(observed.log.size(), expected.events);
}

void PrintTo(const BootCase& c, std::ostream* out) {
  *out << c.name;
}
void PrintTo(const InterfaceCase& c, std::ostream* out) {
  *out << c.name;
}

class CommandFaultSweep : public ::testing::TestWithParam<std::tuple<BootCase, InterfaceCase>> {};

TEST_P(CommandFaultSweep, EveryCommandFailingInEveryWayEndsAsTheModulesRulesSay) {
  const auto& [boot_case, interface] = GetParam();
  const size_t swept = SweptBootIndex(boot_case.kind);
  {
    const Expected clean =
        Rules(0, Seen::ErrorCode, false, interface.after_vanishing).Walk(boot_case.kind);
    sim::BoardConfig config = Platform(boot_case.kind);
    config.tpm.interface = interface.kind;
    sim::Board board(std::move(config));
    const sim::RunResult run = board.Run();
    SCOPED_TRACE("without a fault");
    const Observed observed = Observe(run, swept);
    ExpectPredicted(clean, observed);
    ExpectTheRulesOfEveryRow(board, run, observed, boot_case.kind);
  }
  std::printf("%s over %s:\n", boot_case.name, interface.name);
  for (const EffectCase& effect : kEffects) {
    for (unsigned n = 1;; ++n) {
      SCOPED_TRACE(std::string(effect.name) + ", command " + std::to_string(n));
      sim::CommandFault fault;
      fault.occurrence = n;
      fault.boot = swept;
      fault.effect = effect.effect;
      fault.length = effect.length;
      if (effect.tag != 0) {
        fault.tag = effect.tag;
      }
      sim::BoardConfig config = Platform(boot_case.kind);
      config.tpm.interface = interface.kind;
      config.tpm.command_faults = {fault};
      // A command that never completes in place costs three million stalls, each storing the
      // timer cache into flash: undone at hardware accesses, not trapped one by one.
      config.in_place_write_check = sim::FlashWriteCheck::AtHardwareAccess;
      sim::Board board(std::move(config));
      // One PAUSE covers a 30-microsecond stall: a wait that times out costs virtual time only.
      board.GetMachine().Costs().pause_ticks = 72000;
      const sim::RunResult run = board.Run();
      const Observed observed = Observe(run, swept);
      if (observed.faulted == nullptr) {
        EXPECT_GT(n, 2u) << "the boot sent fewer commands than any boot needs";
        break;
      }
      const Expected expected =
          Rules(n, effect.*interface.seen, effect.effect == sim::FaultEffect::InterfaceVanishes,
                interface.after_vanishing)
              .Walk(boot_case.kind);
      std::printf("  %-18s %2u %-16s %s\n", effect.name, n,
                  CommandName(observed.faulted->command_code).c_str(),
                  expected.predicted
                      ? (expected.story.empty() ? "no effect" : expected.story.c_str())
                      : "stale answer, not predicted");
      ExpectTheRulesOfEveryRow(board, run, observed, boot_case.kind);
      if (expected.predicted) {
        ExpectPredicted(expected, observed);
      }
    }
  }
}

const BootCase kBoots[] = {
    {"NormalBoot", BootKind::Normal},       {"S3StateSaved", BootKind::S3StateSaved},
    {"S3StateLost", BootKind::S3StateLost}, {"BankReallocation", BootKind::BankReallocation},
    {"BootGuard", BootKind::BootGuard},
};

INSTANTIATE_TEST_SUITE_P(Boots, CommandFaultSweep,
                         ::testing::Combine(::testing::ValuesIn(kBoots),
                                            ::testing::Values(kFifo, kCrb)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  std::get<1>(info.param).name;
                         });

} // namespace
