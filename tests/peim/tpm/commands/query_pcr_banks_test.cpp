// QueryPcrBanks over capability responses: bank masks from the TPM's selections, and every
// malformed list refused without reading past the data the TPM delivered, as is a list in which
// no bank the module knows is allocated.
#include <gtest/gtest.h>

#include <vector>

#include "peim/tpm/commands/tpm_commands.h"
#include "tests/peim/tpm/commands/command_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct BanksCase {
  const char* name;
  uint32_t count;
  Bytes selections;
  EFI_STATUS status;
  UINT32 supported;
  UINT32 active;
};

class QueryPcrBanksCase : public CommandTest, public ::testing::WithParamInterface<BanksCase> {};

TEST_P(QueryPcrBanksCase, Masks) {
  Reply(CapabilityResponse(GetParam().selections, GetParam().count));
  UINT32 supported = 0xEEEE;
  UINT32 active = 0xEEEE;
  EXPECT_EQ(QueryPcrBanks(&supported, &active), GetParam().status);
  EXPECT_EQ(supported, GetParam().supported);
  EXPECT_EQ(active, GetParam().active);
}

INSTANTIATE_TEST_SUITE_P(
    Responses, QueryPcrBanksCase,
    ::testing::Values(
        BanksCase{"Sha1EmptySha256Full",
                  2,
                  {0x00, 0x04, 0x03, 0x00, 0x00, 0x00, 0x00, 0x0B, 0x03, 0xFF, 0xFF, 0xFF},
                  EFI_SUCCESS,
                  0x03,
                  0x02},
        BanksCase{"AllFiveBanks",
                  5,
                  {0x00, 0x04, 0x03, 0x01, 0x00, 0x00, 0x00, 0x0B, 0x03, 0x00,
                   0x01, 0x00, 0x00, 0x0C, 0x03, 0x00, 0x00, 0x80, 0x00, 0x0D,
                   0x03, 0x00, 0x00, 0x00, 0x00, 0x12, 0x03, 0xFF, 0xFF, 0xFF},
                  EFI_SUCCESS,
                  0x1F,
                  0x17},
        // A TPM with no allocated bank the module knows could record no measurement.
        BanksCase{"NoSelections", 0, {}, EFI_DEVICE_ERROR, 0, 0},
        BanksCase{"NoBankAllocated",
                  2,
                  {0x00, 0x04, 0x03, 0x00, 0x00, 0x00, 0x00, 0x0B, 0x03, 0x00, 0x00, 0x00},
                  EFI_DEVICE_ERROR,
                  0,
                  0},
        // The second selection starts 5 bytes after the first.
        BanksCase{"SizeofSelectTwo",
                  2,
                  {0x00, 0x04, 0x02, 0x00, 0x01, 0x00, 0x0B, 0x03, 0x00, 0x00, 0x00},
                  EFI_SUCCESS,
                  0x03,
                  0x01},
        BanksCase{"SizeofSelectZeroSelectsNothing",
                  3,
                  {0x00, 0x0C, 0x00, 0x00, 0x0D, 0x01, 0x00, 0x00, 0x04, 0x01, 0x01},
                  EFI_SUCCESS,
                  0x0D,
                  0x01},
        BanksCase{"UnknownHashIgnored",
                  2,
                  {0x00, 0x14, 0x03, 0xFF, 0xFF, 0xFF, 0x00, 0x0B, 0x03, 0x00, 0x00, 0x01},
                  EFI_SUCCESS,
                  0x02,
                  0x02},
        BanksCase{"OnlyAnUnknownHashAllocated",
                  2,
                  {0x00, 0x14, 0x03, 0xFF, 0xFF, 0xFF, 0x00, 0x0B, 0x03, 0x00, 0x00, 0x00},
                  EFI_DEVICE_ERROR,
                  0,
                  0},
        BanksCase{"SixSelections", 6, Bytes(36, 0x00), EFI_DEVICE_ERROR, 0, 0},
        BanksCase{"SizeofSelectFour",
                  1,
                  {0x00, 0x0B, 0x04, 0xFF, 0xFF, 0xFF, 0xFF},
                  EFI_DEVICE_ERROR,
                  0,
                  0},
        // Lists that claim more than the response delivers.
        BanksCase{
            "CountBeyondData", 2, {0x00, 0x0B, 0x03, 0xFF, 0xFF, 0xFF}, EFI_DEVICE_ERROR, 0, 0},
        BanksCase{
            "SelectBytesBeyondData", 1, {0x00, 0x0B, 0x03, 0xFF, 0xFF}, EFI_DEVICE_ERROR, 0, 0},
        BanksCase{"SelectionHeaderBeyondData", 1, {0x00, 0x0B}, EFI_DEVICE_ERROR, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandTest, QueryPcrBanksRefusesDataTooShortForTheCount) {
  // moreData, then the capability and only two bytes of the count.
  Reply(Response(0, {0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00}));
  UINT32 supported = 0xEE;
  UINT32 active = 0xEE;
  EXPECT_EQ(QueryPcrBanks(&supported, &active), EFI_DEVICE_ERROR);
  EXPECT_EQ(supported, 0u);
  EXPECT_EQ(active, 0u);
}

// A failed query assumes no bank, SHA-1 no more than any other: its caller must not measure.
TEST_F(CommandTest, QueryPcrBanksKnowsNoBankAfterASpoiltAnswer) {
  Reply({0x00, 0xC4, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00});
  UINT32 supported = 0x0F;
  UINT32 active = 0x0F;
  EXPECT_EQ(QueryPcrBanks(&supported, &active), EFI_DEVICE_ERROR);
  EXPECT_EQ(supported, 0u);
  EXPECT_EQ(active, 0u);
}

} // namespace
