// What each command answers when its exchange fails: once the command was sent (the TPM still
// expecting bytes after the last one, no completion) the TPM may have executed it, which only
// EFI_DEVICE_ERROR says; TPM2_Startup alone keeps the exchange's status. Without an interface
// nothing is sent and every command answers EFI_NOT_FOUND.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "peim/tpm/commands/tpm_commands.h"
#include "tests/common/digest_lists.h"
#include "tests/peim/tpm/commands/command_fixture.h"

namespace {

struct CommandCase {
  const char* name;
  std::function<EFI_STATUS()> run;
  bool startup;
};

EFI_STATUS ExtendSha256() {
  auto list = test::MakeDigestList({TPM_ALG_SHA256});
  return PcrExtendCommand(0, *list);
}

EFI_STATUS ReadCapability() {
  UINT8 moreData = 0;
  UINT8 data[1024];
  UINT32 size = 0;
  return GetCapabilityCommand(&moreData, data, &size);
}

EFI_STATUS QueryBanks() {
  UINT32 supported = 0xEE;
  UINT32 active = 0xEE;
  const EFI_STATUS status = QueryPcrBanks(&supported, &active);
  // A failed query knows no bank.
  EXPECT_EQ(supported, 0u);
  EXPECT_EQ(active, 0u);
  return status;
}

const CommandCase kCommands[] = {
    {"Startup", [] { return StartupCommand(TPM_SU_CLEAR); }, true},
    {"SelfTest", SelfTestCommand, false},
    {"PcrExtend", ExtendSha256, false},
    {"GetCapability", ReadCapability, false},
    {"QueryPcrBanks", QueryBanks, false},
    {"AllocatePcrBanks", [] { return AllocatePcrBanks(0x03, 0x02); }, false},
};

enum class Failure : uint8_t { ExpectNeverClears, NoCompletion, NoInterface };

struct FailureCase {
  const char* name;
  Failure failure;
  EFI_STATUS startup;
  EFI_STATUS others;
};

const FailureCase kFailures[] = {
    // The exchange's EFI_BUFFER_TOO_SMALL: the TPM did not take the command as complete.
    {"ExpectNeverClears", Failure::ExpectNeverClears, EFI_BUFFER_TOO_SMALL, EFI_DEVICE_ERROR},
    {"NoCompletion", Failure::NoCompletion, EFI_DEVICE_ERROR, EFI_DEVICE_ERROR},
    {"NoInterface", Failure::NoInterface, EFI_NOT_FOUND, EFI_NOT_FOUND},
};

class FailedExchange : public CommandTest,
                       public ::testing::WithParamInterface<std::tuple<CommandCase, FailureCase>> {
};

TEST_P(FailedExchange, IsADeviceErrorOnceSentButAtStartup) {
  const auto& [command, failure] = GetParam();
  switch (failure.failure) {
  case Failure::ExpectNeverClears:
    device->Options().expect_never_clears = true;
    break;
  case Failure::NoCompletion:
    device->Options().completion = sim::TpmCompletion::Never;
    break;
  case Failure::NoInterface:
    config.SetSecurity8(pi::tokens::TpmInterfaceType.Number, InterfaceTypeNone);
    break;
  }
  EXPECT_EQ(command.run(), command.startup ? failure.startup : failure.others);
  EXPECT_EQ(SentCommands().empty(), failure.failure != Failure::NoCompletion);
}

INSTANTIATE_TEST_SUITE_P(Commands, FailedExchange,
                         ::testing::Combine(::testing::ValuesIn(kCommands),
                                            ::testing::ValuesIn(kFailures)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

} // namespace
