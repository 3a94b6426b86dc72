// How each command judges its response: size limits, response codes, the TPM 1.2 tag, the values
// a response delivers, and what a failed exchange becomes once the command was sent: a device
// error for every command but TPM2_Startup, which alone tells a TPM 1.2 apart.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "peim/tpm/commands/tpm_commands.h"
#include "tests/common/digest_lists.h"
#include "tests/peim/tpm/commands/command_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct JudgementCase {
  const char* name;
  Bytes response;
  EFI_STATUS status;
};

std::string CaseName(const ::testing::TestParamInfo<JudgementCase>& info) {
  return info.param.name;
}

Bytes Header(uint16_t tag, uint32_t size, uint32_t code) {
  Bytes bytes = Response(code, Bytes(size > 10 ? size - 10 : 0, 0), tag);
  bytes[2] = static_cast<uint8_t>(size >> 24);
  bytes[3] = static_cast<uint8_t>(size >> 16);
  bytes[4] = static_cast<uint8_t>(size >> 8);
  bytes[5] = static_cast<uint8_t>(size);
  return bytes;
}

// A response whose responseSize field states size and that carries size bytes.
Bytes Sized(uint32_t code, uint32_t size, uint16_t tag = 0x8001) {
  return Header(tag, size, code);
}

const Bytes kTpm12Answer = {0x00, 0xC4, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00};
// TPM_FAIL under the TPM 1.2 tag: what QEMU's TPM answers every command once its back end died.
const Bytes kTpm12Failed = {0x00, 0xC4, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x09};
// What a register window with nothing behind the data register delivers.
const Bytes kAllZeroAnswer(10, 0x00);

class StartupJudgement : public CommandTest, public ::testing::WithParamInterface<JudgementCase> {};

TEST_P(StartupJudgement, Status) {
  Reply(GetParam().response);
  EXPECT_EQ(StartupCommand(TPM_SU_STATE), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Responses, StartupJudgement,
    ::testing::Values(JudgementCase{"Success", Sized(0x000, 10), EFI_SUCCESS},
                      JudgementCase{"AlreadyStarted", Sized(0x100, 10), EFI_SUCCESS},
                      JudgementCase{"Failure", Sized(0x101, 10), EFI_DEVICE_ERROR},
                      JudgementCase{"LargerThanCapacity", Sized(0x000, 12), EFI_BUFFER_TOO_SMALL},
                      JudgementCase{"AllZero", kAllZeroAnswer, EFI_DEVICE_ERROR},
                      JudgementCase{"BelowHeader", Header(0x8001, 6, 0x000), EFI_DEVICE_ERROR},
                      JudgementCase{"UnknownTag", Sized(0x000, 10, 0x8003), EFI_DEVICE_ERROR},
                      JudgementCase{"Tpm12", kTpm12Answer, EFI_UNSUPPORTED},
                      JudgementCase{"Tpm12Failed", kTpm12Failed, EFI_DEVICE_ERROR}),
    CaseName);

class SelfTestJudgement : public CommandTest,
                          public ::testing::WithParamInterface<JudgementCase> {};

TEST_P(SelfTestJudgement, Status) {
  Reply(GetParam().response);
  EXPECT_EQ(SelfTestCommand(), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Responses, SelfTestJudgement,
    ::testing::Values(JudgementCase{"Success", Sized(0x000, 10), EFI_SUCCESS},
                      JudgementCase{"ErrorCodeNotJudged", Sized(0x101, 10), EFI_SUCCESS},
                      JudgementCase{"LargerThanCapacity", Sized(0x000, 11), EFI_DEVICE_ERROR},
                      // The code is not judged, but the answer must be one.
                      JudgementCase{"AllZero", kAllZeroAnswer, EFI_DEVICE_ERROR},
                      JudgementCase{"BelowHeader", Header(0x8001, 6, 0x000), EFI_DEVICE_ERROR},
                      JudgementCase{"UnknownTag", Sized(0x000, 10, 0x8003), EFI_DEVICE_ERROR},
                      JudgementCase{"Tpm12", kTpm12Answer, EFI_DEVICE_ERROR},
                      JudgementCase{"Tpm12Failed", kTpm12Failed, EFI_DEVICE_ERROR}),
    CaseName);

class PcrExtendJudgement : public CommandTest,
                           public ::testing::WithParamInterface<JudgementCase> {};

TEST_P(PcrExtendJudgement, Status) {
  Reply(GetParam().response);
  auto list = test::MakeDigestList({TPM_ALG_SHA256});
  EXPECT_EQ(PcrExtendCommand(0, *list), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Responses, PcrExtendJudgement,
    ::testing::Values(JudgementCase{"SuccessWithSessionArea", Sized(0x000, 19, 0x8002),
                                    EFI_SUCCESS},
                      JudgementCase{"HeaderOnly", Sized(0x000, 10), EFI_SUCCESS},
                      JudgementCase{"AtCapacity", Sized(0x000, 147, 0x8002), EFI_SUCCESS},
                      JudgementCase{"AboveCapacity", Sized(0x000, 148, 0x8002), EFI_DEVICE_ERROR},
                      JudgementCase{"LocalityError", Sized(0x907, 10), EFI_DEVICE_ERROR},
                      JudgementCase{"AllZero", kAllZeroAnswer, EFI_DEVICE_ERROR},
                      JudgementCase{"BelowHeader", Header(0x8002, 6, 0x000), EFI_DEVICE_ERROR},
                      JudgementCase{"UnknownTag", Sized(0x000, 19, 0x0002), EFI_DEVICE_ERROR},
                      JudgementCase{"Tpm12", kTpm12Answer, EFI_DEVICE_ERROR},
                      JudgementCase{"Tpm12Failed", kTpm12Failed, EFI_DEVICE_ERROR}),
    CaseName);

class CapabilityJudgement : public CommandTest,
                            public ::testing::WithParamInterface<JudgementCase> {};

TEST_P(CapabilityJudgement, Status) {
  Reply(GetParam().response);
  UINT8 moreData = 0xEE;
  UINT8 data[1024];
  UINT32 size = 0;
  EXPECT_EQ(GetCapabilityCommand(&moreData, data, &size), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Responses, CapabilityJudgement,
    ::testing::Values(JudgementCase{"ElevenBytes", Sized(0x000, 11), EFI_DEVICE_ERROR},
                      JudgementCase{"TwelveBytes", Sized(0x000, 12), EFI_SUCCESS},
                      JudgementCase{"ErrorCode", Sized(0x101, 30), EFI_DEVICE_ERROR},
                      JudgementCase{"AtCapacity", Sized(0x000, 1035), EFI_SUCCESS},
                      JudgementCase{"AboveCapacity", Sized(0x000, 1036), EFI_DEVICE_ERROR},
                      JudgementCase{"AllZero", kAllZeroAnswer, EFI_DEVICE_ERROR},
                      JudgementCase{"BelowHeader", Header(0x8001, 6, 0x000), EFI_DEVICE_ERROR},
                      JudgementCase{"UnknownTag", Sized(0x000, 10, 0x8003), EFI_DEVICE_ERROR},
                      JudgementCase{"Tpm12", kTpm12Answer, EFI_DEVICE_ERROR},
                      JudgementCase{"Tpm12Failed", kTpm12Failed, EFI_DEVICE_ERROR}),
    CaseName);

TEST_F(CommandTest, GetCapabilityDeliversMoreDataAndEverythingAfterIt) {
  Bytes parameters = {0x01};
  for (uint8_t i = 0; i < 20; ++i) {
    parameters.push_back(static_cast<uint8_t>(0xA0 + i));
  }
  Reply(Response(0, parameters));
  UINT8 moreData = 0;
  UINT8 data[1024];
  UINT32 size = 0;
  ASSERT_EQ(GetCapabilityCommand(&moreData, data, &size), EFI_SUCCESS);
  EXPECT_EQ(moreData, 1);
  ASSERT_EQ(size, 20u);
  EXPECT_EQ(Bytes(data, data + size), Bytes(parameters.begin() + 1, parameters.end()));
}

// A sized allocation answer whose allocationSuccess is YES.
Bytes AllocationDone(Bytes response) {
  response[14] = 1;
  return response;
}

class AllocateJudgement : public CommandTest,
                          public ::testing::WithParamInterface<JudgementCase> {};

TEST_P(AllocateJudgement, Status) {
  Reply(GetParam().response);
  EXPECT_EQ(AllocatePcrBanks(0x03, 0x03), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Responses, AllocateJudgement,
    ::testing::Values(
        JudgementCase{"Success", AllocateResponse(1), EFI_SUCCESS},
        JudgementCase{"AllocationRefused", AllocateResponse(0), EFI_DEVICE_ERROR},
        JudgementCase{"AtCapacity", AllocationDone(Sized(0x000, 160, 0x8002)), EFI_SUCCESS},
        JudgementCase{"AboveCapacity", AllocationDone(Sized(0x000, 161, 0x8002)), EFI_DEVICE_ERROR},
        JudgementCase{"ErrorCode", Sized(0x9A2, 10, 0x8002), EFI_DEVICE_ERROR},
        // A success that does not carry the four results is not taken as one.
        JudgementCase{"SuccessWithoutResults", Sized(0x000, 26, 0x8002), EFI_DEVICE_ERROR},
        JudgementCase{"AllZero", kAllZeroAnswer, EFI_DEVICE_ERROR},
        JudgementCase{"BelowHeader", Header(0x8002, 6, 0x000), EFI_DEVICE_ERROR},
        JudgementCase{"UnknownTag", Sized(0x000, 19, 0x0002), EFI_DEVICE_ERROR},
        JudgementCase{"Tpm12", kTpm12Answer, EFI_DEVICE_ERROR},
        JudgementCase{"Tpm12Failed", kTpm12Failed, EFI_DEVICE_ERROR}),
    CaseName);

// The command passes allocationSuccess on, NO as much as YES; AllocatePcrBanks judges it.
class AllocateResults : public CommandTest, public ::testing::WithParamInterface<UINT8> {};

TEST_P(AllocateResults, PcrAllocateDeliversTheFourResults) {
  Reply(AllocateResponse(GetParam(), 24, 0x1234, 0xABCDEF01));
  TPML_PCR_SELECTION selection{};
  UINT8 success = 0xEE;
  UINT32 maxPcr = 0, needed = 0, available = 0;
  ASSERT_EQ(PcrAllocateCommand(selection, &success, &maxPcr, &needed, &available), EFI_SUCCESS);
  EXPECT_EQ(success, GetParam());
  EXPECT_EQ(maxPcr, 24u);
  EXPECT_EQ(needed, 0x1234u);
  EXPECT_EQ(available, 0xABCDEF01u);
}

INSTANTIATE_TEST_SUITE_P(AllocationSuccess, AllocateResults, ::testing::Values(1, 0),
                         [](const auto& info) { return info.param == 1 ? "Yes" : "No"; });

} // namespace
