// The start-up sequence: what each dispatch sends to the TPM and installs, by boot mode, policy
// and TPM answers; the memory pass, the early exits and the failure path.
#include <gtest/gtest.h>

#include "peim/core/running_from_memory.h"
#include "peim/platform/pei_access.h"
#include "pi/config_tokens.h"
#include "pi/guids.h"
#include "sim/crypto/digest.h"
#include "tests/common/module_fixture.h"
#include "tests/common/platform_join.h"

namespace {

using namespace sim::tpm2;
using Commands = std::vector<std::string>;

// Both codes are errors other than kRcInitialize, which the module accepts as a TPM that has
// already been started. In the cases below kRcValue answers Startup(STATE) and kRcFailure answers
// Startup(CLEAR).
constexpr uint32_t kRcValue = 0x084;
constexpr uint32_t kRcFailure = 0x101;

// The defaults describe a healthy TPM, so a case names just the field in which its TPM departs
// from that.
struct Answers {
  uint32_t startup_state = kRcSuccess;
  uint32_t startup_clear = kRcSuccess;
  bool self_test_broken = false;  // a response shorter than its header
  bool capability_broken = false; // a response that ends before its capability data
};

class StartupSequence : public ModuleTest {
protected:
  // Must run before Dispatch(), since it selects the scripted TPM and sets how it replies. The
  // responder captures the answers by value, so a temporary can be passed in.
  void Answer(Answers answers) {
    UseScripted(false);
    scripted->SetResponder([answers](uint8_t, std::span<const uint8_t> command) {
      switch (CodeField(command)) {
      // The startup type is a big-endian 16-bit value right after the 10-byte header, so offset 11
      // is its low byte, which is enough to tell STATE from CLEAR.
      case kCcStartup:
        return BuildResponse(command[11] == kSuState ? answers.startup_state
                                                     : answers.startup_clear);
      case kCcSelfTest:
        if (answers.self_test_broken) {
          // Holds the two-byte tag and a size field of 6, which matches the bytes sent, but stops
          // before the response code.
          return std::vector<uint8_t>{0x80, 0x01, 0, 0, 0, 6};
        }
        return BuildResponse(kRcSuccess);
      case kCcGetCapability:
        if (answers.capability_broken) {
          // The size field says 11 and the response code is zero, so the command itself succeeds.
          // Just one byte follows the header, and parsing the bank list has to fail.
          return std::vector<uint8_t>{0x80, 0x01, 0, 0, 0, 11, 0, 0, 0, 0, 0};
        }
        // A single SHA-1 bank, which is why the separator records expected below carry one digest
        // each.
        return PcrCapability({{pi::TPM_ALG_SHA1, true}});
      default:
        return BuildResponse(kRcSuccess);
      }
    });
  }

  bool Installed(const EFI_GUID& guid) const {
    return foundation.IsPpiInstalled(PlatformGuid(guid));
  }
};

// One row of the table: boot mode, policies and TPM answers go in, and the outcome, the exact
// command list and the number of logged separators are expected back.
struct StartupCase {
  const char* name;
  EFI_BOOT_MODE mode;
  // With 1 the module sends Startup; with 0 it skips it and goes straight to the bank query, on a
  // normal boot and on resume alike.
  uint8_t startup_policy;
  // With 1 a normal boot ends in SelfTest and with 2 it does not. The resume rows also use 1, yet
  // expect no SelfTest.
  uint8_t self_test_policy;
  Answers answers;
  bool fails;
  Commands commands;
  // Number of separator records expected in the event log HOBs, for PCR 0 upwards. It stays 0
  // unless a resume had to fall back to Startup(CLEAR).
  uint32_t separators;
};

class StartupCases : public StartupSequence, public ::testing::WithParamInterface<StartupCase> {};

// Runs one dispatch for a row and checks what it leaves behind: commands, PPIs, HOBs, status codes
// and log records. Boot mode, policies and answers must be in place before Dispatch(), which reads
// them.
TEST_P(StartupCases, CommandsPpisAndHobs) {
  const StartupCase c = GetParam();
  Answer(c.answers);
  foundation.SetBootMode(c.mode);
  config.Set(pi::tokens::StartupPolicy.Number, c.startup_policy);
  config.Set(pi::tokens::SelfTestPolicy.Number, c.self_test_policy);

  const EFI_STATUS status = Dispatch();

  EXPECT_EQ(EFI_ERROR(status), c.fails) << std::hex << status;
  EXPECT_EQ(Commands(), c.commands);
  // The started PPI appears on success alone, while the init-complete PPI appears on both
  // outcomes, so a module waiting for the end of TPM initialization is not held up by a failure.
  // The measurement PPI is missing even on success, because it comes with the pass from memory.
  EXPECT_EQ(Installed(TpmStartedPpiGuid), !c.fails);
  EXPECT_TRUE(Installed(TpmInitCompletePpiGuid));
  EXPECT_FALSE(Installed(MeasurementPpiGuid));
  // A failure leaves exactly one failure HOB and one status code, whichever step failed. The HOB
  // is what a later dispatch is refused on.
  EXPECT_EQ(HobCount(TpmFailureHobGuid), c.fails ? 1u : 0u);
  EXPECT_EQ(foundation.StatusCodes().size(), c.fails ? 1u : 0u);
  // Shadowing is asked for on a normal boot only.
  EXPECT_EQ(foundation.CallCount(sim::Service::RegisterForShadow),
            c.mode == BOOT_ON_S3_RESUME ? 0u : 1u);

  const auto records = HobData(EventLogAgileHobGuid);
  // Fatal on a mismatch, because the loop below indexes the records by PCR.
  ASSERT_EQ(records.size(), c.separators);
  // The separator's event data is the 32-bit value 1 in little-endian order, and the digest is
  // taken over these four bytes.
  const std::vector<uint8_t> one = {1, 0, 0, 0};
  const std::vector<uint8_t> digest = sim::ComputeDigest(pi::TPM_ALG_SHA1, one);
  for (uint32_t pcr = 0; pcr < c.separators; ++pcr) {
    // The expected bytes in log order: PCR index, event type, digest count of 1, algorithm, SHA-1
    // digest, event size of 4, then the event data. Comparing the whole record also catches stray
    // bytes at its end.
    std::vector<uint8_t> expected;
    Append(expected, pcr);
    Append(expected, EV_SEPARATOR);
    Append(expected, uint32_t{1});
    Append(expected, pi::TPM_ALG_SHA1);
    Append(expected, digest);
    Append(expected, uint32_t{4});
    Append(expected, one);
    EXPECT_EQ(records[pcr], expected) << "separator " << pcr;
  }
}

// Parentheses select the count-and-value constructor, giving eight equal commands, one for each
// separator in PCRs 0 to 7.
const Commands kSeparatorExtends(8, "PCR_Extend");

// Takes the first list by value so that it can be extended and returned, which lets a row mix
// literal commands with the eight extends.
Commands Join(Commands a, const Commands& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Startup comes first, then the bank query, then separators or self-test. A kRcInitialize answer
// counts as success for both startup types. On resume, another STATE error leads to a CLEAR
// attempt; if that works, the saved PCRs are gone and eight separators are extended and logged,
// but only after the bank query has succeeded. A failing step ends the list, so later commands
// must be absent.
INSTANTIATE_TEST_SUITE_P(
    Modes, StartupCases,
    ::testing::Values(
        StartupCase{"Normal",
                    BOOT_WITH_FULL_CONFIGURATION,
                    1,
                    1,
                    {},
                    false,
                    {"Startup(CLEAR)", "GetCapability", "SelfTest"},
                    0},
        StartupCase{"NormalStartupPolicyOff",
                    BOOT_WITH_FULL_CONFIGURATION,
                    0,
                    1,
                    {},
                    false,
                    {"GetCapability", "SelfTest"},
                    0},
        StartupCase{"NormalSelfTestPolicyOff",
                    BOOT_WITH_FULL_CONFIGURATION,
                    1,
                    2,
                    {},
                    false,
                    {"Startup(CLEAR)", "GetCapability"},
                    0},
        StartupCase{"NormalAlreadyStarted",
                    BOOT_WITH_FULL_CONFIGURATION,
                    1,
                    1,
                    {.startup_clear = kRcInitialize},
                    false,
                    {"Startup(CLEAR)", "GetCapability", "SelfTest"},
                    0},
        StartupCase{"NormalStartupFails",
                    BOOT_WITH_FULL_CONFIGURATION,
                    1,
                    1,
                    {.startup_clear = kRcFailure},
                    true,
                    {"Startup(CLEAR)"},
                    0},
        StartupCase{"NormalSelfTestFails",
                    BOOT_WITH_FULL_CONFIGURATION,
                    1,
                    1,
                    {.self_test_broken = true},
                    true,
                    {"Startup(CLEAR)", "GetCapability", "SelfTest"},
                    0},
        // A TPM whose banks are unknown is neither measured into nor self-tested.
        StartupCase{"NormalBankQueryFails",
                    BOOT_WITH_FULL_CONFIGURATION,
                    1,
                    1,
                    {.capability_broken = true},
                    true,
                    {"Startup(CLEAR)", "GetCapability"},
                    0},
        StartupCase{"ResumeStateInitialize",
                    BOOT_ON_S3_RESUME,
                    1,
                    1,
                    {.startup_state = kRcInitialize},
                    false,
                    {"Startup(STATE)", "GetCapability"},
                    0},
        StartupCase{"ResumeStateFailsClearSucceeds",
                    BOOT_ON_S3_RESUME,
                    1,
                    1,
                    {.startup_state = kRcValue},
                    false,
                    Join({"Startup(STATE)", "Startup(CLEAR)", "GetCapability"}, kSeparatorExtends),
                    8},
        StartupCase{"ResumeBankQueryFailsBeforeTheSeparators",
                    BOOT_ON_S3_RESUME,
                    1,
                    1,
                    {.startup_state = kRcValue, .capability_broken = true},
                    true,
                    {"Startup(STATE)", "Startup(CLEAR)", "GetCapability"},
                    0},
        StartupCase{"ResumeBothFail",
                    BOOT_ON_S3_RESUME,
                    1,
                    1,
                    {.startup_state = kRcValue, .startup_clear = kRcFailure},
                    true,
                    {"Startup(STATE)", "Startup(CLEAR)"},
                    0},
        StartupCase{
            "ResumeStartupPolicyOff", BOOT_ON_S3_RESUME, 0, 1, {}, false, {"GetCapability"}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Both startup types fail here, yet there is a single status code: the failed STATE attempt is not
// reported on its own. The size check is fatal because the entry is indexed next.
TEST_F(StartupSequence, FailedStartupReturnsTheClearError) {
  Answer({.startup_state = kRcValue, .startup_clear = kRcFailure});
  foundation.SetBootMode(BOOT_ON_S3_RESUME);
  EXPECT_EQ(Dispatch(), EFI_DEVICE_ERROR);
  ASSERT_EQ(foundation.StatusCodes().size(), 1u);
  EXPECT_EQ(foundation.StatusCodes()[0].type, kTpmErrorCodeType);
  EXPECT_EQ(foundation.StatusCodes()[0].value, kTpmErrorCodeValue);
}

// Neither the bank adoption of a configured 0 nor a trim nor an allocation follows a failed bank
// query: the dispatch fails with a device error and the TPM keeps its banks.
class FailedBankQuery : public StartupSequence, public ::testing::WithParamInterface<uint32_t> {};

// Reading back the same mask shows that neither adoption nor trimming wrote the token. The exact
// command list and the reset count of zero rule out a bank allocation.
TEST_P(FailedBankQuery, WritesNoTokenAndAllocatesNothing) {
  Answer({.capability_broken = true});
  config.Set(pi::tokens::ActiveHashMask.Number, GetParam());

  EXPECT_EQ(Dispatch(), EFI_DEVICE_ERROR);

  EXPECT_EQ(config.Get(pi::tokens::ActiveHashMask.Number), GetParam());
  EXPECT_EQ(Commands(), (std::vector<std::string>{"Startup(CLEAR)", "GetCapability"}));
  EXPECT_EQ(foundation.CallCount(sim::Service::ResetSystem2), 0u);
  ASSERT_EQ(foundation.StatusCodes().size(), 1u);
  EXPECT_EQ(foundation.StatusCodes()[0].type, kTpmErrorCodeType);
  EXPECT_EQ(foundation.StatusCodes()[0].value, kTpmErrorCodeValue);
}

// 0: the TPM's banks would be adopted; 0x02: SHA-1 would be allocated away; 0x1F: SM3_256, which
// the module cannot hash, would be trimmed.
INSTANTIATE_TEST_SUITE_P(ActiveHashMask, FailedBankQuery, ::testing::Values(0x00u, 0x02u, 0x1Fu));

// Replaces the fixture's device with one that never grants locality, so no command can be sent.
// The engine needs no script, and the empty exchange list proves that nothing reached it. The
// failure HOB and the init-complete PPI must still appear.
TEST_F(StartupSequence, LocalityNotGrantedTakesTheFailurePath) {
  scripted = std::make_shared<sim::ScriptedEngine>();
  sim::FifoTpmOptions options;
  options.never_grant_locality = true;
  device = sim::FifoTpm::Install(machine, scripted, options);

  EXPECT_TRUE(EFI_ERROR(Dispatch()));
  EXPECT_TRUE(device->Exchanges().empty());
  EXPECT_EQ(HobCount(TpmFailureHobGuid), 1u);
  EXPECT_TRUE(Installed(TpmInitCompletePpiGuid));
  EXPECT_FALSE(Installed(TpmStartedPpiGuid));
}

// Dispatches twice, as PEI does for a module that asked to be shadowed. The counts taken after the
// first pass are the baseline: the second may add one PPI and no TPM traffic.
TEST_F(StartupSequence, MemoryPassSendsNothingAndArmsTheEndOfPei) {
  Answer({});
  ASSERT_EQ(Dispatch(sim::DispatchPass::InPlace), EFI_SUCCESS);
  const size_t exchanges = device->Exchanges().size();
  const size_t installed = foundation.InstalledPpis().size();

  EXPECT_EQ(Dispatch(sim::DispatchPass::Memory), EFI_SUCCESS);

  EXPECT_EQ(RunningFromMemory, 1);
  EXPECT_EQ(device->Exchanges().size(), exchanges);
  const auto ppis = foundation.InstalledPpis();
  // Exactly one more than before, so the pass from memory does not install the first pass's PPIs
  // again.
  ASSERT_EQ(ppis.size(), installed + 1);
  EXPECT_TRUE(ppis.back() == pi::guids::MeasurementPpi);
  // Setting RunningFromMemory is legal here because the image is writable. The same write from the
  // in-place image is recorded as a fault.
  EXPECT_TRUE(machine.Faults().empty());
}

// EFI_ALREADY_STARTED alone decides the branch, even with no earlier pass. The two TPM state PPIs
// belong to the in-place pass and therefore stay absent.
TEST_F(StartupSequence, FirstDispatchAlreadyShadowedTakesTheMemoryBranch) {
  Answer({});
  foundation.SetRegisterForShadowAnswer(EFI_ALREADY_STARTED);

  EXPECT_EQ(Dispatch(sim::DispatchPass::Memory), EFI_SUCCESS);

  EXPECT_TRUE(device->Exchanges().empty());
  EXPECT_TRUE(Installed(MeasurementPpiGuid));
  EXPECT_FALSE(Installed(TpmStartedPpiGuid));
  EXPECT_FALSE(Installed(TpmInitCompletePpiGuid));
}

// The answer sends the module down the memory branch while its image still runs in place, so its
// write to RunningFromMemory is recorded as one fault. This shows that the empty fault list
// checked after a proper memory pass means something.
TEST_F(StartupSequence, WritingTheFlagInPlaceIsCaught) {
  Answer({});
  foundation.SetRegisterForShadowAnswer(EFI_ALREADY_STARTED);
  Dispatch(sim::DispatchPass::InPlace);
  EXPECT_EQ(machine.Faults().size(), 1u);
}

// An answer other than success or EFI_ALREADY_STARTED does not stop the dispatch: the TPM is
// started as usual and the flag stays 0.
TEST_F(StartupSequence, RegisterForShadowErrorStillBringsTheTpmUp) {
  Answer({});
  foundation.SetRegisterForShadowAnswer(EFI_NOT_FOUND);
  EXPECT_EQ(Dispatch(), EFI_SUCCESS);
  EXPECT_TRUE(Installed(TpmStartedPpiGuid));
  EXPECT_EQ(RunningFromMemory, 0);
}

// The failure HOB left by the first dispatch makes the second return before it talks to the TPM or
// installs the measurement PPI. The refusal adds no second HOB.
TEST_F(StartupSequence, SecondDispatchAfterFailureIsRefused) {
  Answer({.startup_clear = kRcFailure});
  ASSERT_TRUE(EFI_ERROR(Dispatch()));
  const size_t exchanges = device->Exchanges().size();

  EXPECT_EQ(Dispatch(sim::DispatchPass::Memory), EFI_DEVICE_ERROR);

  EXPECT_EQ(device->Exchanges().size(), exchanges);
  EXPECT_FALSE(Installed(MeasurementPpiGuid));
  EXPECT_EQ(HobCount(TpmFailureHobGuid), 1u);
}

struct InstanceCase {
  const char* name;
  // An empty value means that the token itself is cleared, which differs from a token set to the
  // "none" instance.
  std::optional<pi::Guid> instance;
};

class NoTpm20 : public StartupSequence, public ::testing::WithParamInterface<InstanceCase> {};

// Places the instance check after the early start-up steps but before boot mode, shadowing and
// PPIs. Unlike the failure path, this exit reports no status code and does not install even the
// init-complete PPI.
TEST_P(NoTpm20, UnsupportedAfterTheStartupSteps) {
  Answer({});
  if (GetParam().instance) {
    config.SetTpmDeviceInstance(*GetParam().instance);
  } else {
    config.ClearTpmDeviceInstance();
  }
  const size_t hobs = foundation.Hobs().size();

  EXPECT_EQ(Dispatch(), EFI_UNSUPPORTED);

  EXPECT_TRUE(device->Exchanges().empty());
  EXPECT_EQ(foundation.CallCount(sim::Service::GetBootMode), 0u);
  EXPECT_EQ(foundation.CallCount(sim::Service::RegisterForShadow), 0u);
  EXPECT_EQ(foundation.CallCount(sim::Service::InstallPpi), 0u);
  EXPECT_TRUE(foundation.StatusCodes().empty());
  // The start-up steps ran: the registry HOBs exist and the Boot Guard notification is armed.
  EXPECT_GT(foundation.Hobs().size(), hobs);
  EXPECT_EQ(foundation.CallCount(sim::Service::NotifyPpi), 1u);
}

INSTANTIATE_TEST_SUITE_P(Instances, NoTpm20,
                         ::testing::Values(InstanceCase{"None", pi::guids::TpmInstanceNone},
                                           InstanceCase{"Tpm12", pi::guids::TpmInstanceTpm12},
                                           InstanceCase{"Missing", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// Plants the HOB by hand, without a failed dispatch before it, to show that its presence alone is
// enough. The count staying at 1 shows that the early return does not add another.
TEST_F(StartupSequence, FailureHobPresentIsDeviceErrorAtOnce) {
  Answer({});
  AddGuidHob(TpmFailureHobGuid, 0);
  EXPECT_EQ(Dispatch(), EFI_DEVICE_ERROR);
  EXPECT_TRUE(device->Exchanges().empty());
  EXPECT_EQ(foundation.CallCount(sim::Service::InstallPpi), 0u);
  EXPECT_EQ(HobCount(TpmFailureHobGuid), 1u);
}

// The call count is cumulative: 1 after the first pass and 2 after the second, so each pass adds
// one notification. A Boot Guard notification armed again from memory would make it 3.
TEST_F(StartupSequence, BootGuardNotificationIsArmedOnlyBeforeTheTpmStarted) {
  Answer({});
  ASSERT_EQ(Dispatch(), EFI_SUCCESS);
  EXPECT_EQ(foundation.CallCount(sim::Service::NotifyPpi), 1u);
  Dispatch(sim::DispatchPass::Memory);
  // The memory pass arms the end of PEI only.
  EXPECT_EQ(foundation.CallCount(sim::Service::NotifyPpi), 2u);
}

} // namespace
