// The exact bytes of every command the module sends, and the commands it refuses to send.
#include <gtest/gtest.h>

#include <vector>

#include "peim/tpm/commands/tpm_commands.h"
#include "tests/common/digest_lists.h"
#include "tests/peim/tpm/commands/command_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Append(Bytes& bytes, const Bytes& more) {
  bytes.insert(bytes.end(), more.begin(), more.end());
}

// The first four bytes are the big-endian size of what follows: a 4-byte session handle, an empty
// nonce's 2-byte size, one attribute byte and an empty password's 2-byte size, 9 in all. The whole
// block takes 13 bytes.
const Bytes kEmptyPasswordAuth = {0x00, 0x00, 0x00, 0x09, 0x40, 0x00, 0x00,
                                  0x09, 0x00, 0x00, 0x00, 0x00, 0x00};

class CommandBytes : public CommandTest {};

TEST_F(CommandBytes, StartupClear) {
  ASSERT_EQ(StartupCommand(TPM_SU_CLEAR), EFI_SUCCESS);
  // Commands are big-endian: a 2-byte tag, the 4-byte total size and the 4-byte command code, then
  // the parameters. Here the size is 10 + 2 = 12.
  EXPECT_EQ(SentCommands(), (std::vector<Bytes>{{0x80, 0x01, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00,
                                                 0x01, 0x44, 0x00, 0x00}}));
}

TEST_F(CommandBytes, StartupState) {
  ASSERT_EQ(StartupCommand(TPM_SU_STATE), EFI_SUCCESS);
  EXPECT_EQ(SentCommands(), (std::vector<Bytes>{{0x80, 0x01, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00,
                                                 0x01, 0x44, 0x00, 0x01}}));
}

TEST_F(CommandBytes, SelfTest) {
  ASSERT_EQ(SelfTestCommand(), EFI_SUCCESS);
  EXPECT_EQ(SentCommands(), (std::vector<Bytes>{{0x80, 0x01, 0x00, 0x00, 0x00, 0x0B, 0x00, 0x00,
                                                 0x01, 0x43, 0x00}}));
}

TEST_F(CommandBytes, GetCapabilityForPcrs) {
  // The query needs an answer it can parse to succeed: one selection, SHA-256, with three select
  // bytes all set.
  Reply(CapabilityResponse({0x00, 0x0B, 0x03, 0xFF, 0xFF, 0xFF}, 1));
  UINT32 supported = 0;
  UINT32 active = 0;
  ASSERT_EQ(QueryPcrBanks(&supported, &active), EFI_SUCCESS);
  EXPECT_EQ(SentCommands(), (std::vector<Bytes>{{0x80, 0x01, 0x00, 0x00, 0x00, 0x16, 0x00, 0x00,
                                                 0x01, 0x7A, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00,
                                                 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}}));
}

TEST_F(CommandBytes, PcrExtendOfSha1AndSha256) {
  auto list = test::MakeDigestList({TPM_ALG_SHA1, TPM_ALG_SHA256});
  ASSERT_EQ(PcrExtendCommand(7, *list), EFI_SUCCESS);

  // The size byte is 14 for header and PCR handle, 13 for the authorization, 4 for the count, 2 +
  // 20 for SHA-1 and 2 + 32 for SHA-256, which makes 87.
  Bytes expected = {0x80, 0x02, 0x00, 0x00, 0x00, 87, 0x00, 0x00, 0x01, 0x82, 0x00, 0x00, 0x00, 7};
  Append(expected, kEmptyPasswordAuth);
  Append(expected, {0x00, 0x00, 0x00, 0x02, 0x00, 0x04});
  // The first argument is the entry's position in the list, so digests in the wrong order would
  // not match.
  Append(expected, test::DigestBytes(0, 20));
  Append(expected, {0x00, 0x0B});
  Append(expected, test::DigestBytes(1, 32));
  EXPECT_EQ(SentCommands(), std::vector<Bytes>{expected});
}

TEST_F(CommandBytes, PcrExtendOfAllFiveBanksFillsTheLargestCommand) {
  // SHA-512 has the longest digest, so five such entries give the largest size: 31 + 5 * (2 + 64)
  // = 361. Five different banks would come to less.
  auto list = test::MakeDigestList(
      {TPM_ALG_SHA512, TPM_ALG_SHA512, TPM_ALG_SHA512, TPM_ALG_SHA512, TPM_ALG_SHA512});
  ASSERT_EQ(PcrExtendCommand(0, *list), EFI_SUCCESS);
  const auto sent = SentCommands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].size(), 361u);
  // The tail must be the digest of entry 4, which shows that the last entry was sent whole.
  EXPECT_EQ(Bytes(sent[0].end() - 64, sent[0].end()), test::DigestBytes(4, 64));
}

TEST_F(CommandBytes, PcrExtendOfAnEmptyList) {
  // An empty list is not refused: the command goes out with a count of zero and is 14 + 13 + 4 =
  // 31 bytes long.
  auto list = test::MakeDigestList({});
  ASSERT_EQ(PcrExtendCommand(0, *list), EFI_SUCCESS);
  Bytes expected = {0x80, 0x02, 0x00, 0x00, 0x00, 31,   0x00,
                    0x00, 0x01, 0x82, 0x00, 0x00, 0x00, 0x00};
  Append(expected, kEmptyPasswordAuth);
  Append(expected, {0x00, 0x00, 0x00, 0x00});
  EXPECT_EQ(SentCommands(), std::vector<Bytes>{expected});
}

// The count is kept apart from the algorithms so that a list can claim more entries than were
// filled in.
struct RefusedList {
  const char* name;
  std::vector<TPM_ALG_ID> algorithms;
  uint32_t count;
  EFI_STATUS status;
};

class PcrExtendRefused : public CommandTest, public ::testing::WithParamInterface<RefusedList> {};

// Nothing is sent: not a single register access.
TEST_P(PcrExtendRefused, BeforeAnyRegisterAccess) {
  auto list = test::MakeDigestList({}, GetParam().count);
  for (size_t i = 0; i < GetParam().algorithms.size(); ++i) {
    test::FillEntry(*list, i, GetParam().algorithms[i]);
  }
  // The fixture has already requested locality 0, which touches registers. Tracing starts here so
  // that only the extend call can leave entries.
  machine.StartTrace();
  EXPECT_EQ(PcrExtendCommand(0, *list), GetParam().status);
  EXPECT_TRUE(machine.Trace().empty());
  EXPECT_TRUE(SentCommands().empty());
}

// In the first case a valid SHA-1 entry precedes the unknown one, so the whole list has to be
// checked before sending starts. An unknown algorithm and an excessive count give different status
// codes.
INSTANTIATE_TEST_SUITE_P(
    Lists, PcrExtendRefused,
    ::testing::Values(RefusedList{"UnknownAlgorithm", {TPM_ALG_SHA1, 0x0010}, 2, EFI_DEVICE_ERROR},
                      // A list from outside that claims six or more entries holds only five.
                      RefusedList{
                          "CountSix",
                          {TPM_ALG_SHA1, TPM_ALG_SHA1, TPM_ALG_SHA1, TPM_ALG_SHA1, TPM_ALG_SHA1},
                          6,
                          EFI_INVALID_PARAMETER},
                      RefusedList{"CountHuge", {}, 0xFFFFFFFF, EFI_INVALID_PARAMETER}),
    [](const auto& info) { return std::string(info.param.name); });

// Builds the 31 bytes that come before the selections. The size argument is that of the whole
// command, so it must include the selections the caller appends: five of 6 bytes each give 31 + 30
// = 61.
Bytes AllocateHeader(uint8_t size, uint8_t count) {
  Bytes bytes = {0x80, 0x02, 0x00, 0x00, 0x00, size, 0x00,
                 0x00, 0x01, 0x2B, 0x40, 0x00, 0x00, 0x0C};
  Append(bytes, kEmptyPasswordAuth);
  Append(bytes, {0x00, 0x00, 0x00, count});
  return bytes;
}

TEST_F(CommandBytes, AllocateAllBanksWithSha256Active) {
  Reply(AllocateResponse(1));
  ASSERT_EQ(AllocatePcrBanks(0x1F, 0x02), EFI_SUCCESS);
  Bytes expected = AllocateHeader(61, 5);
  // Inactive banks are listed with their select bits cleared rather than left out, and the entries
  // follow bank bit order.
  Append(expected, {0x00, 0x04, 0x03, 0x00, 0x00, 0x00, 0x00, 0x0B, 0x03, 0xFF,
                    0xFF, 0xFF, 0x00, 0x0C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x0D,
                    0x03, 0x00, 0x00, 0x00, 0x00, 0x12, 0x03, 0x00, 0x00, 0x00});
  EXPECT_EQ(SentCommands(), std::vector<Bytes>{expected});
}

TEST_F(CommandBytes, AllocateListsOnlySupportedBanks) {
  Reply(AllocateResponse(1));
  // The requested bank 0x10 is not in the supported mask 0x03, so it is dropped. Both supported
  // banks are still listed, with nothing selected.
  ASSERT_EQ(AllocatePcrBanks(0x03, 0x10), EFI_SUCCESS);
  Bytes expected = AllocateHeader(43, 2);
  Append(expected, {0x00, 0x04, 0x03, 0x00, 0x00, 0x00, 0x00, 0x0B, 0x03, 0x00, 0x00, 0x00});
  EXPECT_EQ(SentCommands(), std::vector<Bytes>{expected});
}

TEST_F(CommandBytes, AllocateSendsOnlyTheGivenSelectBytes) {
  Reply(AllocateResponse(1));
  TPML_PCR_SELECTION selection{};
  selection.count = 2;
  // The 0xEE bytes lie beyond each entry's select size and must not be sent. The entries take 4
  // and 3 bytes, so the command is 31 + 7 = 38 bytes long.
  selection.pcrSelections[0] = {TPM_ALG_SHA256, 1, {0x81, 0xEE, 0xEE}};
  selection.pcrSelections[1] = {TPM_ALG_SHA384, 0, {0xEE, 0xEE, 0xEE}};
  UINT8 success;
  UINT32 maxPcr, needed, available;
  ASSERT_EQ(PcrAllocateCommand(selection, &success, &maxPcr, &needed, &available), EFI_SUCCESS);
  Bytes expected = AllocateHeader(38, 2);
  Append(expected, {0x00, 0x0B, 0x01, 0x81, 0x00, 0x0C, 0x00});
  EXPECT_EQ(SentCommands(), std::vector<Bytes>{expected});
}

TEST_F(CommandBytes, AllocateRefusesSelectionsBeyondItsBuffer) {
  UINT8 success;
  UINT32 maxPcr, needed, available;
  // Six entries exceed the five a list can hold, and the select size of 4 below exceeds the three
  // select bytes of an entry. Either one would read past its array, so both are refused before the
  // device is touched.
  TPML_PCR_SELECTION six{};
  six.count = 6;
  TPML_PCR_SELECTION wide{};
  wide.count = 1;
  wide.pcrSelections[0] = {TPM_ALG_SHA256, 4, {0xFF, 0xFF, 0xFF}};
  machine.StartTrace();
  EXPECT_EQ(PcrAllocateCommand(six, &success, &maxPcr, &needed, &available), EFI_INVALID_PARAMETER);
  EXPECT_EQ(PcrAllocateCommand(wide, &success, &maxPcr, &needed, &available),
            EFI_INVALID_PARAMETER);
  EXPECT_TRUE(machine.Trace().empty());
}

} // namespace
