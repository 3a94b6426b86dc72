// Interface detection from register values, and what InitTpmTransport stores.
#include "pi/config_tokens.h"
#include "sim/tpm/devices/absent_tpm.h"
#include "tests/peim/tpm/transport/transport_fixture.h"

namespace {

// A window that answers fixed values at TPM_ACCESS, TPM_INTF_CAPABILITY and 0x30.
class FixedWindow : public sim::MmioRegion {
public:
  FixedWindow(uint8_t access, uint32_t capability, uint32_t id)
      : access_(access), capability_(capability), id_(id) {}
  // The access width is ignored, and an offset without a value of its own reads 0, so a read of an
  // unexpected register shows up in the trace rather than as a fault.
  uint64_t Read(uint32_t offset, unsigned) override {
    switch (offset) {
    case 0x00:
      return access_;
    case 0x14:
      return capability_;
    case 0x30:
      return id_;
    default:
      return 0;
    }
  }
  // Writes are dropped so the values stay fixed, but they still reach the trace, where a write
  // during detection would break the match.
  void Write(uint32_t, unsigned, uint64_t) override {}

private:
  uint8_t access_;
  uint32_t capability_;
  uint32_t id_;
};

// The name becomes part of the test's name, so it has to be unique in the table and made of
// letters and digits.
struct DetectionCase {
  const char* name;
  uint8_t access;
  uint32_t capability;
  uint32_t id;
  UINT8 type;
};

class DetectionTest : public PlatformTest, public ::testing::WithParamInterface<DetectionCase> {};

TEST_P(DetectionTest, RegisterValuesGiveInterfaceType) {
  const DetectionCase c = GetParam();
  // A fresh window is mapped for each case, before tracing starts.
  machine.Map(0xFED40000, 0x1000, std::make_shared<FixedWindow>(c.access, c.capability, c.id));
  machine.StartTrace();
  EXPECT_EQ(DetectTpmInterface(), c.type);
  ExpectedTrace expected;
  expected.R8(TPM_ACCESS, c.access);
  // An access value of 0xFF ends detection after that single read. The NoTpm row carries the same
  // capability and id as PtpFifo to show that they are not consulted.
  if (c.access != 0xFF) {
    // Both registers are read whatever the outcome.
    expected.R32(TPM_INTERFACE_ID, c.id).R32(TPM_INTF_CAPABILITY, c.capability);
  }
  EXPECT_TRUE(TraceMatches(machine, expected));
}

// The lowest four bits of id choose the branch. 0xF gives TIS. 1 gives CRB if bit 14 is set and
// bits 4 to 7 hold 1: 0x4011 passes, 0x2011 and 0x4001 do not. 0 gives FIFO if bit 13 is set, bits
// 4 to 7 are 0 and capability bits 28 to 30 hold 3: 0xB0000697 passes because bit 31 is left out,
// while 0x20000000 fails.
INSTANTIATE_TEST_SUITE_P(
    Registers, DetectionTest,
    ::testing::Values(
        DetectionCase{"NoTpm", 0xFF, 0x30000000, 0x00002000, InterfaceTypeNone},
        DetectionCase{"Tis13ReadsAllOnes", 0xA1, 0x20000000, 0xFFFFFFFF, InterfaceTypeTis},
        DetectionCase{"InterfaceTypeF", 0xA1, 0, 0x0000000F, InterfaceTypeTis},
        DetectionCase{"CrbWithFifoCapability", 0x81, 0, 0x00006011, InterfaceTypeCrb},
        DetectionCase{"CrbOnly", 0x81, 0, 0x00004011, InterfaceTypeCrb},
        DetectionCase{"CrbCapabilityClear", 0x81, 0, 0x00002011, InterfaceTypeNone},
        DetectionCase{"CrbVersionZero", 0x81, 0, 0x00004001, InterfaceTypeNone},
        DetectionCase{"PtpFifo", 0x81, 0x30000000, 0x00002000, InterfaceTypeFifo},
        DetectionCase{"PtpFifoOtherCapabilityBits", 0x81, 0xB0000697, 0x00003900,
                      InterfaceTypeFifo},
        DetectionCase{"Tis12StyleCapability", 0x81, 0x00000000, 0x00002000, InterfaceTypeNone},
        DetectionCase{"Tis13Capability", 0x81, 0x20000000, 0x00002000, InterfaceTypeNone},
        DetectionCase{"FifoCapabilityClear", 0x81, 0x30000000, 0x00000000, InterfaceTypeNone},
        DetectionCase{"FifoVersionOne", 0x81, 0x30000000, 0x00002010, InterfaceTypeNone}),
    [](const auto& info) { return std::string(info.param.name); });

using DeviceDetectionTest = TransportTest;

// Every model occupies the same base address, so each one is unmapped before the next is
// installed. The last check runs with nothing mapped at all and must give the same result as the
// absent model.
TEST_F(DeviceDetectionTest, DeviceModelsAreDetectedAsTheirInterface) {
  sim::FifoTpm::Install(machine, engine);
  EXPECT_EQ(DetectTpmInterface(), InterfaceTypeFifo);
  machine.Unmap(0xFED40000);
  sim::FifoTpmOptions tis;
  tis.variant = sim::FifoVariant::Tis13;
  sim::FifoTpm::Install(machine, engine, tis);
  EXPECT_EQ(DetectTpmInterface(), InterfaceTypeTis);
  machine.Unmap(0xFED40000);
  sim::CrbTpm::Install(machine, engine);
  EXPECT_EQ(DetectTpmInterface(), InterfaceTypeCrb);
  machine.Unmap(0xFED40000);
  sim::AbsentTpm::Install(machine);
  EXPECT_EQ(DetectTpmInterface(), InterfaceTypeNone);
  machine.Unmap(0xFED40000);
  EXPECT_EQ(DetectTpmInterface(), InterfaceTypeNone);
}

// CrbBypass is the Crb model with idle_bypass set, and Absent installs nothing, leaving the window
// unmapped.
enum class Device { Fifo, Crb, CrbBypass, Absent };

// The before values are put into the tokens and the after values are expected in them; 0xFF stands
// for a token not yet decided. register_reads is compared with the number of accesses in the TPM
// window.
struct InitCase {
  const char* name;
  Device device;
  UINT8 type_before;
  UINT8 skip_before;
  UINT8 type_after;
  UINT8 skip_after;
  size_t register_reads;
};

class InitTransportTest : public TransportTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(InitTransportTest, DetectsOnlyWhenUndetectedAndDerivesSkipIdleOnlyWhenUnset) {
  const InitCase c = GetParam();
  switch (c.device) {
  case Device::Fifo:
    sim::FifoTpm::Install(machine, engine);
    break;
  case Device::Crb:
    sim::CrbTpm::Install(machine, engine);
    break;
  case Device::CrbBypass: {
    sim::CrbTpmOptions bypass;
    bypass.idle_bypass = true;
    sim::CrbTpm::Install(machine, engine, bypass);
    break;
  }
  case Device::Absent:
    break;
  }
  // Both tokens are set before the call because they steer it: a decided interface type suppresses
  // detection, and a decided skip value suppresses its derivation.
  config.SetSecurity8(pi::tokens::TpmInterfaceType.Number, c.type_before);
  config.SetSecurity8(pi::tokens::CrbSkipIdle.Number, c.skip_before);
  machine.StartTrace();
  // Success is expected in every case, even without a TPM; the outcome is told by the token alone.
  EXPECT_EQ(InitTpmTransport(), EFI_SUCCESS);
  EXPECT_EQ(config.GetSecurity8(pi::tokens::TpmInterfaceType.Number), c.type_after);
  EXPECT_EQ(config.GetSecurity8(pi::tokens::CrbSkipIdle.Number), c.skip_after);
  EXPECT_EQ(WindowTrace(machine).size(), c.register_reads);
}

// The preset skip values are the opposite of what the device would give, so a wrong derivation
// would show: the bypass part would yield 1 but keeps 0. With CRB preset only the one deriving
// read remains, a FIFO or none preset costs no read, and an absent TPM costs just the access read.
INSTANTIATE_TEST_SUITE_P(
    Tokens, InitTransportTest,
    ::testing::Values(
        // Detection reads three registers; deriving CrbSkipIdle reads TPM_CRB_INTF_ID once more.
        InitCase{"CrbWithoutBypass", Device::Crb, 0xFF, 0xFF, InterfaceTypeCrb, 0, 4},
        InitCase{"CrbWithBypass", Device::CrbBypass, 0xFF, 0xFF, InterfaceTypeCrb, 1, 4},
        InitCase{"SkipIdlePresetZeroStays", Device::CrbBypass, 0xFF, 0, InterfaceTypeCrb, 0, 3},
        InitCase{"SkipIdlePresetOneStays", Device::Crb, 0xFF, 1, InterfaceTypeCrb, 1, 3},
        InitCase{"CrbPresetDerivesSkipIdle", Device::CrbBypass, InterfaceTypeCrb, 0xFF,
                 InterfaceTypeCrb, 1, 1},
        InitCase{"FifoPresetOnCrbPartLeftAlone", Device::CrbBypass, InterfaceTypeFifo, 0xFF,
                 InterfaceTypeFifo, 0xFF, 0},
        InitCase{"NonePresetLeftAlone", Device::Fifo, InterfaceTypeNone, 0xFF, InterfaceTypeNone,
                 0xFF, 0},
        InitCase{"FifoLeavesSkipIdle", Device::Fifo, 0xFF, 0xFF, InterfaceTypeFifo, 0xFF, 3},
        InitCase{"NoTpm", Device::Absent, 0xFF, 0xFF, InterfaceTypeNone, 0xFF, 1}),
    [](const auto& info) { return std::string(info.param.name); });

using InitWithoutStoreTest = TransportTest;

TEST_F(InitWithoutStoreTest, SecondDispatchFindsTheStoredTypeAndDoesNotDetectAgain) {
  sim::FifoTpm::Install(machine, engine);
  EXPECT_EQ(InitTpmTransport(), EFI_SUCCESS);
  // The trace starts between the two calls, so it holds only the second one. An empty window trace
  // then proves that the type came from the token.
  machine.StartTrace();
  EXPECT_EQ(InitTpmTransport(), EFI_SUCCESS);
  EXPECT_TRUE(WindowTrace(machine).empty());
  EXPECT_EQ(ReadInterfaceType(), InterfaceTypeFifo);
}

} // namespace
