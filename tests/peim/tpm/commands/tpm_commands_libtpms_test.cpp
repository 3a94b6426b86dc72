// The module's five commands against the reference TPM 2.0 (libtpms) behind each register
// interface: FIFO, TIS 1.3 and CRB with and without idle bypass, detected as at boot.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "peim/tpm/commands/tpm_commands.h"
#include "peim/tpm/transport/tpm_transport.h"
#include "pi/config_tokens.h"
#include "sim/tpm/devices/crb_tpm.h"
#include "sim/tpm/devices/fifo_tpm.h"
#include "sim/tpm/engine/engine_commands.h"
#include "sim/tpm/engine/libtpms_engine.h"
#include "sim/tpm/engine/recording_engine.h"
#include "sim/tpm/engine/tpm2_wire.h"
#include "tests/common/pcr_extend_chain.h"
#include "tests/common/platform_fixture.h"

namespace {

enum class Interface { Fifo, Tis, CrbIdleBypass, CrbNoBypass };

struct InterfaceCase {
  const char* name;
  Interface interface;
  UINT8 detected_type;
};

constexpr uint32_t kLibtpmsBanks = kBankSha1 | kBankSha256 | kBankSha384 | kBankSha512;

uint32_t MaskOf(const std::vector<uint16_t>& algorithms) {
  uint32_t mask = 0;
  for (uint16_t algorithm : algorithms) {
    mask |= BankMaskFromAlgorithm(algorithm);
  }
  return mask;
}

class LibtpmsCommands : public PlatformTest, public ::testing::WithParamInterface<InterfaceCase> {
protected:
  LibtpmsCommands() { machine.Costs().pause_ticks = 72000; }

  // Maps the device and runs detection and the locality request as the module does at boot.
  void Boot() {
    const Interface interface = GetParam().interface;
    if (interface == Interface::Fifo || interface == Interface::Tis) {
      sim::FifoTpmOptions options;
      options.variant =
          interface == Interface::Tis ? sim::FifoVariant::Tis13 : sim::FifoVariant::Ptp;
      device = sim::FifoTpm::Install(machine, recording, options);
    } else {
      sim::CrbTpmOptions options;
      options.idle_bypass = interface == Interface::CrbIdleBypass;
      device = sim::CrbTpm::Install(machine, recording, options);
    }
    config.SetSecurity8(pi::tokens::TpmInterfaceType.Number, InterfaceTypeUndetected);
    config.SetSecurity8(pi::tokens::CrbSkipIdle.Number, 0xFF);
    ASSERT_EQ(InitTpmTransport(), EFI_SUCCESS);
    ASSERT_EQ(ReadInterfaceType(), GetParam().detected_type);
    ASSERT_EQ(RequestLocality0(), EFI_SUCCESS);
  }

  void PowerCycle() {
    device->PowerCycle();
    ASSERT_EQ(RequestLocality0(), EFI_SUCCESS);
  }

  std::shared_ptr<sim::LibtpmsEngine> engine = std::make_shared<sim::LibtpmsEngine>();
  std::shared_ptr<sim::RecordingEngine> recording = std::make_shared<sim::RecordingEngine>(engine);
  std::shared_ptr<sim::TpmDevice> device;
};

TEST_P(LibtpmsCommands, StartupClearTwiceSucceedsBothTimes) {
  Boot();
  EXPECT_EQ(StartupCommand(TPM_SU_CLEAR), EFI_SUCCESS);
  EXPECT_EQ(StartupCommand(TPM_SU_CLEAR), EFI_SUCCESS);
  EXPECT_EQ(recording->Lines(),
            (std::vector<std::string>{"TPM2_Startup -> 0x0", "TPM2_Startup -> 0x100"}));
}

TEST_P(LibtpmsCommands, SelfTestAfterStartup) {
  Boot();
  ASSERT_EQ(StartupCommand(TPM_SU_CLEAR), EFI_SUCCESS);
  EXPECT_EQ(SelfTestCommand(), EFI_SUCCESS);
  EXPECT_EQ(recording->Lines().back(), "TPM2_SelfTest -> 0x0");
}

TEST_P(LibtpmsCommands, QueryPcrBanksReportsTheEngineBanks) {
  Boot();
  for (const std::vector<uint16_t>& banks :
       {std::vector<uint16_t>{pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256, pi::TPM_ALG_SHA384,
                              pi::TPM_ALG_SHA512},
        std::vector<uint16_t>{pi::TPM_ALG_SHA256},
        std::vector<uint16_t>{pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA512}}) {
    sim::ConfigurePcrBanks(*engine, banks);
    PowerCycle();
    ASSERT_EQ(StartupCommand(TPM_SU_CLEAR), EFI_SUCCESS);
    UINT32 supported = 0;
    UINT32 active = 0;
    EXPECT_EQ(QueryPcrBanks(&supported, &active), EFI_SUCCESS);
    EXPECT_EQ(supported, kLibtpmsBanks);
    EXPECT_EQ(active, MaskOf(banks));
  }
}

TEST_P(LibtpmsCommands, PcrExtendReachesEveryAllocatedBank) {
  const std::vector<uint16_t> banks = {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256, pi::TPM_ALG_SHA384};
  sim::ConfigurePcrBanks(*engine, banks);
  Boot();
  ASSERT_EQ(StartupCommand(TPM_SU_CLEAR), EFI_SUCCESS);

  std::map<uint16_t, std::vector<std::vector<uint8_t>>> extended;
  for (uint8_t round = 0; round < 2; ++round) {
    TPML_DIGEST_VALUES list{};
    for (uint16_t algorithm : banks) {
      TPMT_HA& entry = list.digests[list.count++];
      entry.hashAlg = algorithm;
      std::vector<uint8_t> digest(test::DigestSizeOf(algorithm));
      for (size_t i = 0; i < digest.size(); ++i) {
        digest[i] = static_cast<uint8_t>(algorithm * 16 + round * 64 + i);
      }
      std::copy(digest.begin(), digest.end(), entry.digest);
      extended[algorithm].push_back(digest);
    }
    ASSERT_EQ(PcrExtendCommand(7, list), EFI_SUCCESS);
  }
  for (uint16_t algorithm : banks) {
    EXPECT_EQ(sim::ReadPcr(*engine, algorithm, 7),
              test::ExtendChain(algorithm, extended[algorithm]))
        << "bank " << algorithm;
  }
}

TEST_P(LibtpmsCommands, PcrAllocateTakesEffectAtThePowerCycle) {
  Boot();
  ASSERT_EQ(StartupCommand(TPM_SU_CLEAR), EFI_SUCCESS);
  ASSERT_EQ(AllocatePcrBanks(kLibtpmsBanks, kBankSha256 | kBankSha384), EFI_SUCCESS);
  UINT32 supported = 0;
  UINT32 active = 0;
  ASSERT_EQ(QueryPcrBanks(&supported, &active), EFI_SUCCESS);
  EXPECT_EQ(active, kLibtpmsBanks) << "not before the TPM is reset";

  PowerCycle();
  ASSERT_EQ(StartupCommand(TPM_SU_CLEAR), EFI_SUCCESS);
  ASSERT_EQ(QueryPcrBanks(&supported, &active), EFI_SUCCESS);
  EXPECT_EQ(supported, kLibtpmsBanks);
  EXPECT_EQ(active, kBankSha256 | kBankSha384);
  EXPECT_EQ(sim::AllocatedBanks(*engine),
            (std::vector<uint16_t>{pi::TPM_ALG_SHA256, pi::TPM_ALG_SHA384}));
}

INSTANTIATE_TEST_SUITE_P(
    Interfaces, LibtpmsCommands,
    ::testing::Values(InterfaceCase{"Fifo", Interface::Fifo, InterfaceTypeFifo},
                      InterfaceCase{"Tis", Interface::Tis, InterfaceTypeTis},
                      InterfaceCase{"CrbIdleBypass", Interface::CrbIdleBypass, InterfaceTypeCrb},
                      InterfaceCase{"CrbNoBypass", Interface::CrbNoBypass, InterfaceTypeCrb}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
