// The extend at the end of a multi-bank hash, as the TPM receives it over the FIFO interface.
#include <cstring>
#include <memory>
#include <numeric>

#include "peim/tpm/transport/tpm_transport.h"
#include "pi/config_tokens.h"
#include "sim/crypto/digest.h"
#include "sim/tpm/devices/fifo_tpm.h"
#include "sim/tpm/engine/engine_commands.h"
#include "sim/tpm/engine/libtpms_engine.h"
#include "sim/tpm/engine/scripted_engine.h"
#include "sim/tpm/engine/tpm2_wire.h"
#include "tests/common/pcr_extend_chain.h"
#include "tests/peim/hash/hash_fixture.h"

namespace {

namespace tpm2 = sim::tpm2;

// 300 bytes counting up from 11; the value wraps to 0 at index 245.
std::vector<uint8_t> TestData() {
  std::vector<uint8_t> data(300);
  std::iota(data.begin(), data.end(), uint8_t{11});
  return data;
}

// The defaulted comparison lets whole entry lists be compared at once, so order, algorithm and
// digest are checked together.
struct ExtendEntry {
  uint16_t algorithm;
  std::vector<uint8_t> digest;
  bool operator==(const ExtendEntry&) const = default;
};

struct ParsedExtend {
  uint32_t pcr;
  std::vector<ExtendEntry> entries;
};

// Walks a PCR_Extend command in wire order: header, PCR handle, sized authorization area, digest
// count, then the entries. The checks are not fatal, so a malformed command is reported while
// parsing goes on.
ParsedExtend ParseExtend(std::span<const uint8_t> command) {
  EXPECT_EQ(tpm2::CodeField(command), tpm2::kCcPcrExtend);
  EXPECT_EQ(tpm2::SizeField(command), command.size());
  tpm2::Reader reader(command, tpm2::kHeaderSize);
  ParsedExtend parsed{reader.U32(), {}};
  // The inner read takes the area's length and the outer one skips that many bytes.
  reader.Bytes(reader.U32()); // the authorization area
  const uint32_t count = reader.U32();
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t algorithm = reader.U16();
    // Entries carry no length, so the algorithm must be read first to know how much follows. A
    // SHA-1 entry takes 2 + 20 = 22 bytes.
    parsed.entries.push_back({algorithm, reader.Bytes(test::DigestSizeOf(algorithm))});
  }
  // Nothing may follow the last digest, so a wrong count or digest size shows up here.
  EXPECT_EQ(reader.Offset(), command.size());
  return parsed;
}

std::vector<ExtendEntry> DigestsOf(const std::vector<uint16_t>& algorithms,
                                   const std::vector<uint8_t>& data) {
  std::vector<ExtendEntry> entries;
  for (uint16_t algorithm : algorithms) {
    entries.push_back({algorithm, sim::ComputeDigest(algorithm, data)});
  }
  return entries;
}

// Puts a simulated FIFO device in front of whichever engine a derived class supplies, so commands
// pass through the module's real transport code.
class ExtendTest : public HashTest {
protected:
  explicit ExtendTest(std::shared_ptr<sim::TpmEngine> engine) : engine_(std::move(engine)) {
    machine.Costs().pause_ticks = 72000;
    sim::FifoTpmOptions options;
    options.costs.command_us = 0;
    device_ = sim::FifoTpm::Install(machine, engine_, options);
    // Commands are routed by this token, so it has to name the interface of the device installed
    // above.
    config.SetSecurity8(pi::tokens::TpmInterfaceType.Number, InterfaceTypeFifo);
  }

  void SetUp() override {
    // Locality 0 must be held before the device accepts commands, so it is requested ahead of the
    // first extend.
    ASSERT_EQ(RequestLocality0(), EFI_SUCCESS);
    RunRegistration();
    // Bits 0 to 3 stand for the four registered banks; tests then choose among them with the
    // active mask.
    ASSERT_EQ(RegisteredBitmap(), 0x0Fu);
  }

private:
  std::shared_ptr<sim::TpmEngine> engine_;
  std::shared_ptr<sim::FifoTpm> device_;
};

class ScriptedExtendTest : public ExtendTest {
protected:
  // The engine is created here and handed to the private constructor, so that the device and this
  // fixture share one object.
  ScriptedExtendTest() : ScriptedExtendTest(std::make_shared<sim::ScriptedEngine>()) {}

  sim::ScriptedEngine& engine() { return *scripted_; }
  const std::vector<sim::ReceivedCommand>& Received() const { return scripted_->Received(); }

private:
  explicit ScriptedExtendTest(std::shared_ptr<sim::ScriptedEngine> engine)
      : ExtendTest(engine), scripted_(std::move(engine)) {}

  std::shared_ptr<sim::ScriptedEngine> scripted_;
};

struct WireCase {
  uint32_t active_mask;
  std::vector<uint16_t> algorithms;
};

class ExtendOnTheWireTest : public ScriptedExtendTest,
                            public ::testing::WithParamInterface<WireCase> {};

// However many banks are active, one command must carry all their digests, in registration order.
TEST_P(ExtendOnTheWireTest, OneExtendCarriesTheDigestOfEveryActiveBank) {
  SetActiveMask(GetParam().active_mask);
  const std::vector<uint8_t> data = TestData();
  TPML_DIGEST_VALUES list;

  ASSERT_EQ(BankHashAndExtend(5, data.data(), static_cast<UINT32>(data.size()), &list),
            EFI_SUCCESS);

  ASSERT_EQ(Received().size(), 1u);
  const ParsedExtend extend = ParseExtend(Received()[0].bytes);
  EXPECT_EQ(extend.pcr, 5u);
  EXPECT_EQ(extend.entries, DigestsOf(GetParam().algorithms, data));
  EXPECT_EQ(list.count, GetParam().algorithms.size());
}

// Mask 0x10 matches no registered bank, yet one command is still sent, with a digest count of 0.
INSTANTIATE_TEST_SUITE_P(Masks, ExtendOnTheWireTest,
                         ::testing::Values(WireCase{0x0F,
                                                    {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256,
                                                     pi::TPM_ALG_SHA384, pi::TPM_ALG_SHA512}},
                                           WireCase{0x01, {pi::TPM_ALG_SHA1}}, WireCase{0x10, {}}));

TEST_F(ScriptedExtendTest, AFailedExtendReturnsItsStatusAndTheListKeepsTheDigests) {
  SetActiveMask(0x03);
  // Queued before the call so that it answers the extend, the one command this test causes.
  engine().Queue(tpm2::BuildResponse(0x101)); // TPM_RC_FAILURE
  const std::vector<uint8_t> data = TestData();
  TPML_DIGEST_VALUES list;

  EXPECT_EQ(BankHashAndExtend(0, data.data(), static_cast<UINT32>(data.size()), &list),
            EFI_DEVICE_ERROR);

  // Both digests are in the list before the extend is sent, so its failure does not take them
  // away. The check is fatal because the loop reads two entries.
  ASSERT_EQ(list.count, 2u);
  const std::vector<ExtendEntry> expected = DigestsOf({pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256}, data);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(list.digests[i].hashAlg, expected[i].algorithm);
    EXPECT_EQ(std::vector<uint8_t>(list.digests[i].digest,
                                   list.digests[i].digest + expected[i].digest.size()),
              expected[i].digest);
  }
}

TEST_F(ScriptedExtendTest, NoCommandIsSentWhenAHashCannotBeStarted) {
  SetActiveMask(0x0F);
  TPML_DIGEST_VALUES list;
  // Each allocation fails, so the hash stops before there is anything to send.
  foundation.SetPoolFault([](size_t, UINTN) { return true; });
  EXPECT_EQ(BankHashAndExtend(0, "a", 1, &list), EFI_OUT_OF_RESOURCES);
  // An empty function removes the fault, so the second refusal has a different cause: no
  // registered instances.
  foundation.SetPoolFault({});

  ASSERT_EQ(InitHashRegistry(), EFI_SUCCESS); // the own record is empty again
  EXPECT_EQ(BankHashAndExtend(0, "a", 1, &list), EFI_UNSUPPORTED);

  EXPECT_TRUE(Received().empty());
}

// Runs the same path against libtpms, which really executes the commands, so the resulting PCR
// values can be checked and not just the bytes sent.
class LibtpmsExtendTest : public ExtendTest {
protected:
  LibtpmsExtendTest() : LibtpmsExtendTest(std::make_shared<sim::LibtpmsEngine>()) {}

  // The order matters: banks are chosen first, then Startup(CLEAR) goes straight to the engine,
  // because a TPM refuses other commands until it is started. Only then does the base set-up
  // request locality and register.
  void SetUp() override {
    const uint16_t banks[] = {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256};
    sim::ConfigurePcrBanks(*libtpms_, banks);
    ASSERT_EQ(sim::SendStartup(*libtpms_, tpm2::kSuClear), tpm2::kRcSuccess);
    ExtendTest::SetUp();
  }

  sim::LibtpmsEngine& tpm() { return *libtpms_; }

private:
  // Same sharing as in the scripted fixture: the base copies the pointer before it is moved here.
  explicit LibtpmsExtendTest(std::shared_ptr<sim::LibtpmsEngine> engine)
      : ExtendTest(engine), libtpms_(std::move(engine)) {}
  std::shared_ptr<sim::LibtpmsEngine> libtpms_;
};

TEST_F(LibtpmsExtendTest, ThePcrOfEveryActiveBankIsExtendedWithTheDataDigest) {
  // 0x03 selects SHA-1 and SHA-256, the two banks configured in SetUp().
  SetActiveMask(0x03);
  const std::vector<uint8_t> data = TestData();
  TPML_DIGEST_VALUES list;

  ASSERT_EQ(BankHashAndExtend(8, data.data(), static_cast<UINT32>(data.size()), &list),
            EFI_SUCCESS);

  for (uint16_t algorithm : {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256}) {
    // The PCR is read from the engine directly, not through the module. It must equal the result
    // of a single extend with the data's digest in that bank.
    EXPECT_EQ(sim::ReadPcr(tpm(), algorithm, 8),
              test::ExtendChain(algorithm, {sim::ComputeDigest(algorithm, data)}))
        << algorithm;
  }
  EXPECT_TRUE(crypto.Faults().empty());
}

} // namespace
