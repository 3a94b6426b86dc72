// HashLogExtendEvent: what each flag combination hashes, extends and logs, what it refuses before
// touching anything, and how a TPM failure is left behind.
#include <gtest/gtest.h>

#include "peim/platform/pei_access.h"
#include "pi/config_tokens.h"
#include "sim/crypto/digest.h"
#include "tests/common/digest_lists.h"
#include "tests/common/module_fixture.h"
#include "tests/common/pcr_extend_chain.h"

namespace {

using sim::tpm2::kCcPcrExtend;
using test::MakeDigestList;

constexpr uint32_t kPcr = 7;

class MeasurementService : public ModuleTest {
protected:
  void SetUp() override {
    // The mask has to be set before the instances register, because registration refuses those
    // whose bank is not active. This leaves SHA-1 and SHA-256.
    config.Set(pi::tokens::ActiveHashMask.Number, 0x03);
    RegisterInstances();
  }

  EFI_STATUS Measure(uint64_t flags, const void* data, uint32_t length, uint32_t eventSize = 3) {
    // The header is rebuilt on every call, so a digest written by an earlier measurement cannot be
    // taken for the result of this one.
    header = Header(kPcr, EV_POST_CODE, eventSize);
    return HashLogExtendEvent(&MeasurementInterface, flags, data, length, &header,
                              eventSize == 0 ? nullptr : event.data());
  }

  // Adds up both record formats, so 0 means that neither was written.
  size_t LogHobs() const { return HobCount(EventLogSha1HobGuid) + HobCount(EventLogAgileHobGuid); }

  const std::vector<uint8_t> data = {'m', 'e', 'a', 's', 'u', 'r', 'e'};
  // 65536 bytes are enough for the largest event logged here, 65511 - 72 = 65439. Bigger sizes
  // appear only in requests that must be refused before the event is read.
  std::vector<uint8_t> event = std::vector<uint8_t>(0x10000, 0xE5);
  TCG_PCR_EVENT_HDR header{};
};

struct FlagCase {
  const char* name;
  uint64_t flags;
  bool extends;
};

class MeasurementFlags : public MeasurementService,
                         public ::testing::WithParamInterface<FlagCase> {};

TEST_P(MeasurementFlags, HashOrTakeTheDigestsThenExtendAsTheFlagsSay) {
  const FlagCase c = GetParam();
  UseLibtpms();
  // Flags of 0 mean that the input is raw data to be hashed. In the other cases of this suite the
  // input points to a finished digest list.
  const bool given = c.flags != 0;
  auto list = MakeDigestList({TPM_ALG_SHA1, TPM_ALG_SHA256});
  std::vector<uint8_t> sha1 = test::DigestBytes(0, 20);
  std::vector<uint8_t> sha256 = test::DigestBytes(1, 32);
  if (!given) {
    sha1 = sim::ComputeDigest(pi::TPM_ALG_SHA1, data);
    sha256 = sim::ComputeDigest(pi::TPM_ALG_SHA256, data);
  }
  // With a ready list the data length is not consulted.
  const void* input = given ? static_cast<const void*>(list.get()) : data.data();
  // The oversized length would lead far past the list if the service read by it.
  const uint32_t length = given ? 0xFFFFFFFF : static_cast<uint32_t>(data.size());

  ASSERT_EQ(Measure(c.flags, input, length), EFI_SUCCESS);

  // One command extends both banks, and log-only requests send none.
  EXPECT_EQ(CommandCodes(),
            c.extends ? std::vector<uint32_t>{kCcPcrExtend} : std::vector<uint32_t>{});
  // The PCR starts out as zeros, so it still shows zeros if it was not extended. Otherwise it must
  // hold the result of exactly one extend with this digest.
  EXPECT_EQ(Pcr(pi::TPM_ALG_SHA1, kPcr),
            c.extends ? test::ExtendChain(pi::TPM_ALG_SHA1, {sha1}) : std::vector<uint8_t>(20, 0));
  EXPECT_EQ(Pcr(pi::TPM_ALG_SHA256, kPcr), c.extends
                                               ? test::ExtendChain(pi::TPM_ALG_SHA256, {sha256})
                                               : std::vector<uint8_t>(32, 0));
  EXPECT_EQ(std::vector<uint8_t>(header.Digest, header.Digest + 20), sha1);
  ASSERT_EQ(HobCount(EventLogSha1HobGuid), 1u);
  ASSERT_EQ(HobCount(EventLogAgileHobGuid), 1u);
  const auto agile = HobData(EventLogAgileHobGuid)[0];
  // The first digest starts after index, type and count (12 bytes) and its 2-byte id, so it spans
  // 14 to 34. The next id moves the SHA-256 digest to 36 to 68.
  EXPECT_EQ(std::vector<uint8_t>(agile.begin() + 14, agile.begin() + 34), sha1);
  EXPECT_EQ(std::vector<uint8_t>(agile.begin() + 36, agile.begin() + 68), sha256);
}

// When both low bits are set, the extend bit wins. Bit 40 has no effect, so that case acts as
// log-only.
INSTANTIATE_TEST_SUITE_P(Flags, MeasurementFlags,
                         ::testing::Values(FlagCase{"HashData", 0, true},
                                           FlagCase{"GivenExtend", DIGESTS_GIVEN_EXTEND, true},
                                           FlagCase{"GivenLogOnly", DIGESTS_GIVEN_LOG_ONLY, false},
                                           FlagCase{"BothBitsExtend", 3, true},
                                           FlagCase{"OtherBitsIgnored", 0x2 | (1ull << 40), false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  uint64_t flags;
  // Written into the list as it stands, even when it is more than the entries present, so it has
  // to be checked before any entry is read.
  uint32_t count;              // entries of the ready list
  TPM_ALG_ID second_algorithm; // of the ready list's second entry
  // 0xFFFFFFF0 plus the 72 other bytes wraps to 56 in 32 bits and would pass as a short record, so
  // the sum must not be checked after wrapping.
  uint32_t event_size;
};

class MeasurementRefusals : public MeasurementService,
                            public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(MeasurementRefusals, NothingIsHashedExtendedOrLogged) {
  const RefusalCase c = GetParam();
  UseLibtpms();
  auto list = MakeDigestList({TPM_ALG_SHA1, c.second_algorithm}, c.count);
  // Leaves only calls made by the measurement itself, so an empty list proves that refusal comes
  // before hashing.
  crypto.ClearCalls();
  const void* input = c.flags != 0 ? static_cast<const void*>(list.get()) : data.data();

  EXPECT_EQ(Measure(c.flags, input, static_cast<uint32_t>(data.size()), c.event_size),
            EFI_INVALID_PARAMETER);

  EXPECT_TRUE(crypto.Calls().empty());
  EXPECT_TRUE(device->Exchanges().empty());
  EXPECT_EQ(LogHobs(), 0u);
  EXPECT_EQ(HobCount(TpmFailureHobGuid), 0u);
}

// Records of a ready list {SHA-1, SHA-256} take 12 + 60 bytes besides the event; hashed events
// are sized for the largest list, 334 bytes.
INSTANTIATE_TEST_SUITE_P(
    Requests, MeasurementRefusals,
    ::testing::Values(
        RefusalCase{"CountAboveFive", DIGESTS_GIVEN_EXTEND, 6, TPM_ALG_SHA256, 3},
        RefusalCase{"CountAboveFiveLogOnly", DIGESTS_GIVEN_LOG_ONLY, 0xFFFFFFFF, TPM_ALG_SHA256, 3},
        RefusalCase{"UnknownAlgorithm", DIGESTS_GIVEN_EXTEND, 2, 0x0010, 3},
        RefusalCase{"GivenRecordTooLong", DIGESTS_GIVEN_EXTEND, 2, TPM_ALG_SHA256, 65511 - 72 + 1},
        RefusalCase{"HashedRecordTooLong", 0, 2, TPM_ALG_SHA256, 65511 - 346 + 1},
        RefusalCase{"EventSizeWraps", DIGESTS_GIVEN_LOG_ONLY, 2, TPM_ALG_SHA256, 0xFFFFFFF0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MeasurementService, LargestEventThatFitsIsLogged) {
  UseLibtpms();
  auto list = MakeDigestList({TPM_ALG_SHA1, TPM_ALG_SHA256});
  // A HOB's length field has 16 bits: 65535 less the 24-byte GUID HOB header leaves 65511 for the
  // record. With 72 bytes taken, the event may be 65439 bytes long.
  ASSERT_EQ(Measure(DIGESTS_GIVEN_LOG_ONLY, list.get(), 0, 65511 - 72), EFI_SUCCESS);
  ASSERT_EQ(HobCount(EventLogAgileHobGuid), 1u);
  EXPECT_EQ(HobData(EventLogAgileHobGuid)[0].size(), 65511u);

  // For data still to be hashed the limit is checked before the digests exist, so the largest list
  // counts: 4 + 5 * 66 = 334, plus 12 makes 346. The event may then be at most 65165 bytes,
  // although only two banks are active.
  ASSERT_EQ(Measure(0, data.data(), static_cast<uint32_t>(data.size()), 65511 - 346), EFI_SUCCESS);
  EXPECT_EQ(HobCount(EventLogAgileHobGuid), 2u);
}

TEST_F(MeasurementService, MissingHeaderOrEventDataIsRefused) {
  UseLibtpms();
  // Leaves out one pointer at a time: first the header, then the event data for a size of 3, and
  // last the digest list for flags of 1.
  EXPECT_EQ(HashLogExtendEvent(&MeasurementInterface, 0, data.data(), 7, nullptr, event.data()),
            EFI_INVALID_PARAMETER);
  header = Header(kPcr, EV_POST_CODE, 3);
  EXPECT_EQ(HashLogExtendEvent(&MeasurementInterface, 0, data.data(), 7, &header, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(HashLogExtendEvent(&MeasurementInterface, 1, nullptr, 0, &header, event.data()),
            EFI_INVALID_PARAMETER);
  EXPECT_TRUE(device->Exchanges().empty());
  EXPECT_EQ(LogHobs(), 0u);
}

TEST_F(MeasurementService, EmptyEventAndEmptyData) {
  UseLibtpms();
  // Null data is fine with length 0 and gives the digest of the empty input, whereas a null digest
  // list is refused.
  ASSERT_EQ(Measure(0, nullptr, 0, 0), EFI_SUCCESS);
  ASSERT_EQ(HobCount(EventLogSha1HobGuid), 1u);
  EXPECT_EQ(HobData(EventLogSha1HobGuid)[0].size(), 32u);
  EXPECT_EQ(std::vector<uint8_t>(header.Digest, header.Digest + 20),
            sim::ComputeDigest(pi::TPM_ALG_SHA1, {}));
  ASSERT_EQ(HobCount(EventLogAgileHobGuid), 1u);
  EXPECT_EQ(HobData(EventLogAgileHobGuid)[0].size(), 12u + 60);
}

TEST_F(MeasurementService, ListWithoutSha1LeavesOnlyTheAgileRecord) {
  UseLibtpms();
  config.Set(pi::tokens::ActiveHashMask.Number, 0x02);
  // The mask applies when instances register, so SHA-1 stays in use after the change until
  // registration is repeated.
  RegisterInstances();
  ASSERT_EQ(Measure(0, data.data(), static_cast<uint32_t>(data.size())), EFI_SUCCESS);
  EXPECT_EQ(HobCount(EventLogSha1HobGuid), 0u);
  EXPECT_EQ(HobCount(EventLogAgileHobGuid), 1u);
  // The caller's digest field stays as it was passed in, since there is no SHA-1 digest to put
  // there.
  EXPECT_EQ(std::vector<uint8_t>(header.Digest, header.Digest + 20),
            std::vector<uint8_t>(20, 0xCD));
  EXPECT_EQ(Pcr(pi::TPM_ALG_SHA256, kPcr),
            test::ExtendChain(pi::TPM_ALG_SHA256, {sim::ComputeDigest(pi::TPM_ALG_SHA256, data)}));
}

TEST_F(MeasurementService, ContextThatCannotBeAllocatedExtendsAndLogsNothing) {
  UseLibtpms();
  // Every pool request fails, so hashing stops at the instances' contexts, before anything goes to
  // the TPM.
  foundation.SetPoolFault([](size_t, UINTN) { return true; });

  EXPECT_EQ(Measure(0, data.data(), static_cast<uint32_t>(data.size())), EFI_OUT_OF_RESOURCES);

  EXPECT_TRUE(device->Exchanges().empty());
  EXPECT_EQ(Pcr(pi::TPM_ALG_SHA1, kPcr), std::vector<uint8_t>(20, 0));
  EXPECT_EQ(LogHobs(), 0u);
  // Running out of memory is not a TPM failure, so neither the failure HOB nor a status code may
  // appear, and later measurements stay possible.
  EXPECT_EQ(HobCount(TpmFailureHobGuid), 0u);
  EXPECT_TRUE(foundation.StatusCodes().empty());
}

struct SpoiltAnswerCase {
  const char* name;
  std::vector<uint8_t> answer;
};

class SpoiltExtendAnswer : public MeasurementService,
                           public ::testing::WithParamInterface<SpoiltAnswerCase> {};

// The TPM may have extended the PCR whatever spoilt its answer: the log now lacks an extend, and
// the TPM counts as failed.
TEST_P(SpoiltExtendAnswer, LeavesOneFailureHobAndOneStatusCode) {
  UseScripted();
  scripted->Queue(GetParam().answer);

  EXPECT_EQ(Measure(0, data.data(), static_cast<uint32_t>(data.size())), EFI_DEVICE_ERROR);
  EXPECT_EQ(LogHobs(), 0u);
  EXPECT_EQ(HobCount(TpmFailureHobGuid), 1u);
  // The failure HOB carries no data: its presence alone is the signal.
  EXPECT_EQ(HobData(TpmFailureHobGuid)[0].size(), 0u);
  ASSERT_EQ(foundation.StatusCodes().size(), 1u);
  EXPECT_EQ(foundation.StatusCodes()[0].type, kTpmErrorCodeType);
  EXPECT_EQ(foundation.StatusCodes()[0].value, kTpmErrorCodeValue);

  // From then on every request is refused without touching the TPM.
  const size_t exchanges = device->Exchanges().size();
  auto list = MakeDigestList({TPM_ALG_SHA1});
  EXPECT_EQ(Measure(0, data.data(), static_cast<uint32_t>(data.size())), EFI_DEVICE_ERROR);
  // Even a log-only request, which would need no TPM command, is refused once the TPM counts as
  // failed.
  EXPECT_EQ(Measure(DIGESTS_GIVEN_LOG_ONLY, list.get(), 0), EFI_DEVICE_ERROR);
  EXPECT_EQ(device->Exchanges().size(), exchanges);
  EXPECT_EQ(LogHobs(), 0u);
  EXPECT_EQ(HobCount(TpmFailureHobGuid), 1u);
  // The failure is reported once, so the refused requests add neither a second HOB nor a second
  // status code.
  EXPECT_EQ(foundation.StatusCodes().size(), 1u);
}

// An answer of 148 bytes, one more than an extend's answer can be.
std::vector<uint8_t> TooLongAnswer() {
  // The 138 parameter bytes follow a 10-byte response header of tag, size and code.
  return sim::tpm2::BuildResponse(0, std::vector<uint8_t>(138, 0), sim::tpm2::kStSessions);
}

// Tpm12Tag carries a return code of 0, so looking at the code alone would take it for success. Its
// tag 0x00C4 is not one of TPM 2.0 and must be enough to reject it.
INSTANTIATE_TEST_SUITE_P(
    Answers, SpoiltExtendAnswer,
    ::testing::Values(SpoiltAnswerCase{"ErrorCode",
                                       sim::tpm2::BuildResponse(0x101)}, // TPM_RC_FAILURE
                      SpoiltAnswerCase{"Tpm12Tag", {0x00, 0xC4, 0, 0, 0, 10, 0, 0, 0, 0}},
                      // What QEMU's TPM answers every command once its back end died: TPM_FAIL.
                      SpoiltAnswerCase{"Tpm12Failed", {0x00, 0xC4, 0, 0, 0, 10, 0, 0, 0, 9}},
                      SpoiltAnswerCase{"TooLong", TooLongAnswer()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MeasurementService, NoRegisteredInstanceIsUnsupportedWithoutFailureHob) {
  UseLibtpms();
  // Running the registry start-up again clears what SetUp registered, and nothing registers
  // afterwards.
  InitHashRegistry();
  EXPECT_EQ(Measure(0, data.data(), static_cast<uint32_t>(data.size())), EFI_UNSUPPORTED);
  EXPECT_TRUE(device->Exchanges().empty());
  EXPECT_EQ(LogHobs(), 0u);
  // The TPM was never asked, so the refusal must not mark it as failed.
  EXPECT_EQ(HobCount(TpmFailureHobGuid), 0u);
}

} // namespace
