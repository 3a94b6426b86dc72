// Every pool allocation and every CreateHob of whole boots made to fail in turn, the 1st, the
// 2nd, ... up to the last one the boot makes: a normal boot, an S3 resume, a bank reallocation and
// a Boot Guard boot. In every row the module's results are ones it defines, the platform sees no
// rule broken, and the log and the PCRs stay consistent: the log replays to the TPM's PCRs, or the
// module's failure is visible (an error status, TpmFailureHob, a status code). The table of
// outcomes is printed; the rows where the module's rules leave a gap are listed in kKnownGaps.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "pi/guids.h"
#include "tests/boot/boot_fixture.h"

namespace {

using sim::tpm2::kCcPcrExtend;

struct SweptBoot {
  const char* name;
  std::function<sim::BoardConfig()> config;
};

sim::BoardConfig NormalBoot() {
  sim::BoardConfig config;
  config.measurements = {{2, 1, {'o', 'p', 't', 'i', 'o', 'n'}, {'r', 'o', 'm'}, 0, {}}};
  return config;
}

sim::BoardConfig S3Resume() {
  sim::BoardConfig config = NormalBoot();
  config.boots = {sim::BootPlan{}, sim::BootPlan{sim::BootKind::S3Resume, true}};
  return config;
}

sim::BoardConfig BankReallocation() {
  sim::BoardConfig config = NormalBoot();
  config.tokens.active_hash_mask = 0x02;
  config.tpm.banks = {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256};
  return config;
}

sim::BoardConfig BootGuardBoot() {
  sim::BoardConfig config = NormalBoot();
  config.boot_guard = sim::BootGuardSetup{};
  return config;
}

enum class Service { Pool, CreateHob };

const char* ServiceName(Service service) {
  return service == Service::Pool ? "AllocatePool" : "CreateHob";
}

// Fails the call with the given index over the whole run (every foundation the board starts), or
// none; counts the calls either way.
struct Sweep {
  std::shared_ptr<size_t> calls = std::make_shared<size_t>(0);
  std::optional<size_t> failing;

  template <typename... Args> std::function<bool(size_t, Args...)> Fault() {
    return [calls = calls, failing = failing](size_t, Args...) {
      return failing && (*calls)++ == *failing;
    };
  }
  template <typename... Args> std::function<bool(size_t, Args...)> Counter() {
    return [calls = calls](size_t, Args...) {
      ++*calls;
      return false;
    };
  }
};

sim::RunResult RunWith(const SweptBoot& swept, Service service, std::optional<size_t> failing,
                       sim::Board** board_out, std::unique_ptr<sim::Board>& holder,
                       size_t* calls = nullptr) {
  Sweep sweep;
  sweep.failing = failing;
  sim::BoardConfig config = swept.config();
  if (service == Service::Pool) {
    config.pool_fault = failing ? sweep.Fault<pi::Uintn>() : sweep.Counter<pi::Uintn>();
  } else {
    config.create_hob_fault = failing ? sweep.Fault<uint16_t>() : sweep.Counter<uint16_t>();
  }
  holder.reset(); // one libtpms TPM per process
  holder = std::make_unique<sim::Board>(std::move(config));
  *board_out = holder.get();
  sim::RunResult run = holder->Run();
  if (calls != nullptr) {
    *calls = *sweep.calls;
  }
  return run;
}

bool DefinedStatus(pi::Status status) {
  return status == pi::EFI_SUCCESS || status == pi::EFI_OUT_OF_RESOURCES ||
         status == pi::EFI_DEVICE_ERROR || status == pi::EFI_NOT_FOUND ||
         status == pi::EFI_UNSUPPORTED || status == pi::EFI_INVALID_PARAMETER;
}

// The boot whose log the TPM's PCRs now reflect: the last one, or, after an S3 resume that
// restored the TPM's state and extended nothing, the boot before it.
const sim::BootResult& LoggedBoot(const sim::RunResult& run) {
  const sim::BootResult& last = run.boots.back();
  if (last.kind == sim::BootKind::S3Resume && run.boots.size() > 1 &&
      boot::CountCommand(last, kCcPcrExtend) == 0) {
    return run.boots[run.boots.size() - 2];
  }
  return last;
}

// One letter per dispatch: S success, E an error status, R ended by a platform reset.
std::string DispatchLetters(const sim::BootResult& boot) {
  std::string letters;
  for (const sim::DispatchRecord& dispatch : boot.dispatches) {
    letters += !dispatch.status ? 'R' : pi::IsError(*dispatch.status) ? 'E' : 'S';
  }
  return letters;
}

// One letter per notification the foundation ran: S success, E an error status.
std::string NotificationLetters(const sim::BootResult& boot) {
  std::string letters;
  for (const sim::NotificationRecord& notification : boot.notifications) {
    letters += pi::IsError(notification.status) ? 'E' : 'S';
  }
  return letters;
}

struct Outcome {
  bool defined = true;   // every status is one the module defines
  bool no_faults = true; // the platform saw no rule broken
  bool visible = false;  // an error status, TpmFailureHob or a status code
  bool replays = false;  // the log replays to the TPM's PCRs
  std::string summary;
};

// clean: the same boot without faults, whose own answers are no sign of a failure.
Outcome Judge(sim::Board& board, const sim::RunResult& run, const sim::RunResult* clean_run) {
  Outcome outcome;
  for (size_t b = 0; b < run.boots.size(); ++b) {
    const sim::BootResult& boot = run.boots[b];
    const sim::BootResult* clean =
        clean_run == nullptr ? nullptr
                             : &clean_run->boots[std::min(b, clean_run->boots.size() - 1)];
    outcome.no_faults = outcome.no_faults && boot.faults.empty();
    for (const sim::DispatchRecord& dispatch : boot.dispatches) {
      if (dispatch.status) {
        outcome.defined = outcome.defined && DefinedStatus(*dispatch.status);
        outcome.visible = outcome.visible || pi::IsError(*dispatch.status);
      }
    }
    for (const sim::MeasurementRecord& measurement : boot.measurements) {
      outcome.defined = outcome.defined && DefinedStatus(measurement.status);
      outcome.visible = outcome.visible || pi::IsError(measurement.status);
    }
    for (size_t i = 0; i < boot.notifications.size(); ++i) {
      // A notification's error counts when the boot without faults did not give it (the Boot
      // Guard notification answers EFI_UNSUPPORTED on a processor without the facility).
      const pi::Status status = boot.notifications[i].status;
      const bool clean_error = clean != nullptr && i < clean->notifications.size() &&
                               clean->notifications[i].status == status;
      outcome.defined = outcome.defined && DefinedStatus(status);
      outcome.visible = outcome.visible || (pi::IsError(status) && !clean_error);
    }
    outcome.visible = outcome.visible || !boot.GuidHobData(pi::guids::TpmFailureHob).empty() ||
                      !boot.status_codes.empty();
  }
  const sim::BootResult& logged = LoggedBoot(run);
  const sim::LogCheck check =
      sim::CheckLogAgainstTpm(board.Tpm(), sim::EventLog(logged), logged.tokens.active_hash_mask);
  outcome.replays = check.verdict.matches;

  const sim::BootResult& last = run.boots.back();
  char line[200];
  std::snprintf(line, sizeof(line),
                "boots %zu, dispatches %s, notifications %s, failure HOB %s, codes %zu, %s",
                run.boots.size(), DispatchLetters(last).c_str(), NotificationLetters(last).c_str(),
                last.GuidHobData(pi::guids::TpmFailureHob).empty() ? "no" : "yes",
                last.status_codes.size(), outcome.replays ? "log replays" : "log differs");
  outcome.summary = line;
  return outcome;
}

// Rows where the module's own rules leave the log and the PCRs apart with no failure showing;
// each is asserted to still do so, so that mending it shows here.
struct KnownGap {
  const char* boot;
  Service service;
  size_t call; // 1-based
  const char* why;
};
const KnownGap kKnownGaps[] = {
    // The hash context of the S-CRTM version event cannot be allocated: the event is logged with
    // a digest the startup ACM did not extend, and the notification answers success.
    {"BootGuard", Service::Pool, 1, "a Boot Guard event logged with an unhashed digest"},
};

const KnownGap* FindGap(const char* boot, Service service, size_t call) {
  for (const KnownGap& gap : kKnownGaps) {
    if (std::string(gap.boot) == boot && gap.service == service && gap.call == call) {
      return &gap;
    }
  }
  return nullptr;
}

class AllocationSweep : public ::testing::TestWithParam<std::tuple<SweptBoot, Service>> {};

TEST_P(AllocationSweep, EveryFailureLeavesDefinedResultsAndAConsistentLog) {
  const auto& [swept, service] = GetParam();
  std::unique_ptr<sim::Board> holder;
  sim::Board* board = nullptr;
  size_t calls = 0;
  const sim::RunResult clean = RunWith(swept, service, std::nullopt, &board, holder, &calls);
  ASSERT_TRUE(Judge(*board, clean, nullptr).replays) << "the boot without faults does not replay";
  ASSERT_GT(calls, 0u);

  std::printf("%s, failing %s (%zu calls):\n", swept.name, ServiceName(service), calls);
  for (size_t failing = 0; failing < calls; ++failing) {
    const sim::RunResult run = RunWith(swept, service, failing, &board, holder);
    const Outcome outcome = Judge(*board, run, &clean);
    const KnownGap* gap = FindGap(swept.name, service, failing + 1);
    std::printf("  call %3zu: %s%s%s\n", failing + 1, outcome.summary.c_str(),
                gap != nullptr ? " -- known gap: " : "", gap != nullptr ? gap->why : "");
    EXPECT_TRUE(outcome.defined) << "call " << failing + 1
                                 << ": a status the module does not define";
    EXPECT_TRUE(outcome.no_faults)
        << "call " << failing + 1 << ": " << run.boots.back().faults.size() << " platform faults";
    if (gap != nullptr) {
      EXPECT_FALSE(outcome.replays || outcome.visible)
          << "call " << failing + 1 << ": the known gap is mended; remove it from kKnownGaps";
      continue;
    }
    EXPECT_TRUE(outcome.replays || outcome.visible)
        << "call " << failing + 1 << ": the log differs from the PCRs and no failure shows";
  }
}

const SweptBoot kBoots[] = {
    {"NormalBoot", NormalBoot},
    {"S3Resume", S3Resume},
    {"BankReallocation", BankReallocation},
    {"BootGuard", BootGuardBoot},
};

INSTANTIATE_TEST_SUITE_P(Boots, AllocationSweep,
                         ::testing::Combine(::testing::ValuesIn(kBoots),
                                            ::testing::Values(Service::Pool, Service::CreateHob)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  ServiceName(std::get<1>(info.param));
                         });

} // namespace
