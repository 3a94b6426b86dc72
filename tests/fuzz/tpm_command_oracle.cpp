/*
 * Runs the module's TPM commands in a fixed order and compares each status and output with a
 * separate reading of the raw response bytes. Ahead of each command the harness marks its record
 * through before(); the bytes are fetched through delivered() only when the status makes a claim
 * about them. On success CheckHeader goes first, and the responseSize it returns, not the byte
 * count delivered, bounds the parameter checks that follow.
 */
#include "tests/fuzz/tpm_command_oracle.h"

#include "peim/tpm/commands/tpm_commands.h"
#include "pi/tpm_algorithms.h"
#include "tests/fuzz/fuzz_check.h"

namespace fuzz {

namespace {

constexpr uint16_t kNoSessions = 0x8001;
constexpr uint16_t kSessions = 0x8002;
constexpr uint32_t kRcInitialize = 0x100;
// Tag (2 bytes), responseSize (4) and response code (4), hence the offsets 0, 2 and 6 read below.
constexpr size_t kHeader = 10;

// Reads a big-endian field of at most 4 bytes: 0x80 0x01 gives 0x8001. It does no bounds check, so
// callers first establish that at + width lies inside the bytes.
uint32_t Be(const std::vector<uint8_t>& bytes, size_t at, unsigned width) {
  uint32_t value = 0;
  for (unsigned i = 0; i < width; ++i) {
    value = value << 8 | bytes[at + i];
  }
  return value;
}

// Startup may also succeed on 0x100, the code of a TPM that was already started. NotJudged serves
// the self test, whose success says nothing about the code.
enum class CodeRule { Success, SuccessOrInitialize, NotJudged };

// The common part of validity; returns responseSize.
uint32_t CheckHeader(const std::vector<uint8_t>& r, CodeRule rule) {
  MB_FUZZ_CHECK(r.size() >= kHeader, "success from a response shorter than its header");
  const uint16_t tag = static_cast<uint16_t>(Be(r, 0, 2));
  MB_FUZZ_CHECK(tag == kNoSessions || tag == kSessions, "success from a response of another tag");
  const uint32_t size = Be(r, 2, 4);
  MB_FUZZ_CHECK(size >= kHeader, "success from a responseSize below the header");
  // Fewer than the bytes delivered is fine: a harness may hand over a whole CRB buffer with older
  // bytes after the response.
  MB_FUZZ_CHECK(size <= r.size(), "success from a responseSize beyond the bytes delivered");
  const uint32_t code = Be(r, 6, 4);
  if (rule == CodeRule::Success) {
    MB_FUZZ_CHECK(code == 0, "success from an error code");
  } else if (rule == CodeRule::SuccessOrInitialize) {
    MB_FUZZ_CHECK(code == 0 || code == kRcInitialize, "TPM2_Startup success from an error code");
  }
  return size;
}

// The selections of a TPM_CAP_PCRS answer lie inside responseSize: count at 15, then each
// selection's hash, sizeofSelect and select bytes.
void CheckSelectionsInside(const std::vector<uint8_t>& r, uint32_t size) {
  MB_FUZZ_CHECK(size >= 19, "PCR selection read from a response without its count");
  const uint32_t count = Be(r, 15, 4);
  MB_FUZZ_CHECK(count <= 5, "more than five PCR selections accepted");
  size_t at = 19;
  for (uint32_t i = 0; i < count; ++i) {
    // Has to precede the read of r[at + 2]. With two selections of 3 select bytes, the first spans
    // 19 to 24 and the second 25 to 30, so responseSize must be at least 31.
    MB_FUZZ_CHECK(at + 3 <= size, "a PCR selection read past responseSize");
    const uint8_t z = r[at + 2];
    MB_FUZZ_CHECK(z <= 3, "a sizeofSelect above 3 accepted");
    MB_FUZZ_CHECK(at + 3 + z <= size, "PCR select bytes read past responseSize");
    at += 3 + z;
  }
}

// Every command but TPM2_Startup: a failed exchange is a device error once the command was sent,
// EFI_NOT_FOUND when there was no interface to send it over.
bool IsSentCommandStatus(EFI_STATUS status) {
  return status == EFI_SUCCESS || status == EFI_DEVICE_ERROR || status == EFI_NOT_FOUND;
}

// EFI_BUFFER_TOO_SMALL is accepted without a look at the response; EFI_UNSUPPORTED is further
// judged by CheckTpm12Answer.
bool IsStartupStatus(EFI_STATUS status) {
  return IsSentCommandStatus(status) || status == EFI_BUFFER_TOO_SMALL || status == EFI_UNSUPPORTED;
}

// TPM2_Startup's EFI_UNSUPPORTED tells a TPM 1.2: the TPM 1.2 tag, and a code other than TPM_FAIL.
void CheckTpm12Answer(const std::vector<uint8_t>& r) {
  constexpr uint16_t kTpm12Tag = 0x00C4;
  constexpr uint32_t kTpmFail = 0x009;
  // The length test comes first so that an empty or short response is never indexed; it also
  // covers the code at bytes 6 to 9.
  MB_FUZZ_CHECK(r.size() >= kHeader && Be(r, 0, 2) == kTpm12Tag,
                "TPM2_Startup's EFI_UNSUPPORTED without the TPM 1.2 tag");
  MB_FUZZ_CHECK(Be(r, 6, 4) != kTpmFail, "a failed TPM 1.2 answer taken for a TPM 1.2");
}

TPML_DIGEST_VALUES TwoDigests() {
  TPML_DIGEST_VALUES list{};
  list.count = 2;
  list.digests[0].hashAlg = pi::TPM_ALG_SHA1;
  list.digests[1].hashAlg = pi::TPM_ALG_SHA256;
  return list;
}

// Selects all 24 PCRs of the SHA-1 bank (3 bytes of 8 bits) and none of the SHA-256 bank.
TPML_PCR_SELECTION TwoSelections() {
  TPML_PCR_SELECTION selection{};
  selection.count = 2;
  selection.pcrSelections[0] = {pi::TPM_ALG_SHA1, 3, {0xFF, 0xFF, 0xFF}};
  selection.pcrSelections[1] = {pi::TPM_ALG_SHA256, 3, {0x00, 0x00, 0x00}};
  return selection;
}

} // namespace

void RunAndJudgeEveryCommand(const BeforeCommand& before, const DeliveredResponse& delivered) {
  // The command runs while judge's arguments are evaluated, so outputs that a lambda captures by
  // reference are already filled when it compares them.
  auto judge = [&](EFI_STATUS status, auto&& when_success) {
    MB_FUZZ_CHECK(IsSentCommandStatus(status), "a status the command does not define");
    if (status == EFI_SUCCESS) {
      when_success(delivered());
    }
  };

  before();
  const EFI_STATUS startup = StartupCommand(TPM_SU_CLEAR);
  MB_FUZZ_CHECK(IsStartupStatus(startup), "a status TPM2_Startup does not define");
  if (startup == EFI_SUCCESS) {
    CheckHeader(delivered(), CodeRule::SuccessOrInitialize);
  } else if (startup == EFI_UNSUPPORTED) {
    CheckTpm12Answer(delivered());
  }

  before();
  judge(SelfTestCommand(), [](const auto& r) { CheckHeader(r, CodeRule::NotJudged); });

  before();
  judge(PcrExtendCommand(0, TwoDigests()),
        [](const auto& r) { CheckHeader(r, CodeRule::Success); });

  before();
  UINT8 moreData = 0;
  UINT8 data[1024];
  UINT32 dataSize = 0;
  judge(GetCapabilityCommand(&moreData, data, &dataSize), [&](const auto& r) {
    const uint32_t size = CheckHeader(r, CodeRule::Success);
    // The 10-byte header plus moreData. This check also keeps size - 11 from wrapping; a
    // responseSize of 19 means 8 data bytes.
    MB_FUZZ_CHECK(size >= 11, "moreData read past responseSize");
    MB_FUZZ_CHECK(dataSize == size - 11 && dataSize <= sizeof(data),
                  "capability data is not the bytes after moreData");
  });

  before();
  UINT32 supported = 0;
  UINT32 active = 0;
  const EFI_STATUS query = QueryPcrBanks(&supported, &active);
  judge(query, [&](const auto& r) {
    CheckSelectionsInside(r, CheckHeader(r, CodeRule::Success));
    // Five banks give the mask 0x1F. Supported 0x03 with active 0x02 passes, while active 0x04
    // would fail.
    MB_FUZZ_CHECK((supported & ~0x1Fu) == 0 && (active & ~supported) == 0,
                  "bank masks beyond the known banks or active outside supported");
    MB_FUZZ_CHECK(active != 0, "a bank query without an allocated bank taken as an answer");
  });
  if (query != EFI_SUCCESS) {
    MB_FUZZ_CHECK(supported == 0 && active == 0, "a failed bank query assumes a bank");
  }

  before();
  UINT8 allocationSuccess = 0;
  UINT32 maxPcr = 0;
  UINT32 needed = 0;
  UINT32 available = 0;
  judge(PcrAllocateCommand(TwoSelections(), &allocationSuccess, &maxPcr, &needed, &available),
        [&](const auto& r) {
          const uint32_t size = CheckHeader(r, CodeRule::Success);
          // Header 10, parameterSize 4, the success byte at 14, then three 4-byte values from 15
          // to 26.
          MB_FUZZ_CHECK(size >= 27, "allocation results read past responseSize");
          MB_FUZZ_CHECK(allocationSuccess == r[14] && maxPcr == Be(r, 15, 4),
                        "allocation results are not the response's");
        });

  before();
  judge(AllocatePcrBanks(0x03, 0x02), [](const auto& r) {
    const uint32_t size = CheckHeader(r, CodeRule::Success);
    // PcrAllocateCommand may succeed while handing back a zero success byte; here success itself
    // claims the allocation was made, so the byte must be 1.
    MB_FUZZ_CHECK(size >= 27 && r[14] == 1, "a refused allocation reported as done");
  });
}

} // namespace fuzz
