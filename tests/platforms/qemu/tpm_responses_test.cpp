// The ROM's readers of the TPM responses to its own commands: the banks of TPM2_GetCapability and
// the values of TPM2_PCR_Read, and every truncation of each refused.

#include <gtest/gtest.h>

#include <vector>

#include "pi/tpm_algorithms.h"
#include "platforms/qemu/tpm/tpm_responses.h"

namespace {

using Bytes = std::vector<uint8_t>;

// TPM structures are big-endian, so the high byte goes first: 0x0102 becomes 01 02.
void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

// High half first, which keeps all four bytes in big-endian order.
void Put32(Bytes& b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v >> 16));
  Put16(b, static_cast<uint16_t>(v));
}

// A TPM_CAP_PCRS body: SHA-1 with no PCR, SHA-256 and SHA-384 with PCRs.
Bytes Capability() {
  // The leading zero is the response's moreData flag; the capability and the number of selections
  // follow.
  Bytes b = {0};
  Put32(b, 5);
  Put32(b, 3);
  // Each selection is an algorithm, a bitmap size of 3 and three bitmap bytes. The select value
  // goes into the middle byte, which covers PCRs 8 to 15; SHA-1 has no bit set and so must not be
  // reported as active.
  for (auto [algorithm, select] : {std::pair{pi::TPM_ALG_SHA1, 0x00},
                                   {pi::TPM_ALG_SHA256, 0xFF},
                                   {pi::TPM_ALG_SHA384, 0x01}}) {
    Put16(b, algorithm);
    b.push_back(3);
    b.insert(b.end(), {0, static_cast<uint8_t>(select), 0});
  }
  return b;
}

// A TPM2_PCR_Read body for SHA-256 answering PCRs 8 and 10 of the selection.
Bytes PcrRead() {
  Bytes b;
  // The PCR update counter, which comes before the selection in the response.
  Put32(b, 7);
  Put32(b, 1);
  Put16(b, pi::TPM_ALG_SHA256);
  b.push_back(3);
  // Bits 0 and 2 of the second byte select PCRs 8 + 0 and 8 + 2.
  b.insert(b.end(), {0x00, 0x05, 0x00});
  Put32(b, 2);
  // Each digest is filled with its own PCR number, so a value paired with the wrong PCR shows.
  for (uint8_t fill : {0x08, 0x0A}) {
    Put16(b, 32);
    b.insert(b.end(), 32, fill);
  }
  return b;
}

TEST(RomTpmResponses, ReadsTheActiveBanks) {
  const Bytes body = Capability();
  uint16_t banks[qemu::MaxReportedBanks];
  uint32_t count = 0;
  ASSERT_TRUE(qemu::ReadActiveBanks(body.data(), body.size(), banks, count));
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(banks[0], pi::TPM_ALG_SHA256);
  EXPECT_EQ(banks[1], pi::TPM_ALG_SHA384);
}

TEST(RomTpmResponses, ReadsThePcrValuesTheSelectionNames) {
  const Bytes body = PcrRead();
  qemu::PcrValue values[qemu::PcrsPerRead];
  uint32_t count = 0;
  ASSERT_TRUE(qemu::ReadPcrValues(body.data(), body.size(), pi::TPM_ALG_SHA256, values, count));
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(values[0].Pcr, 8u);
  EXPECT_EQ(values[1].Pcr, 10u);
  EXPECT_EQ(values[1].Size, 32u);
  EXPECT_EQ(Bytes(values[1].Digest, values[1].Digest + 32), Bytes(32, 0x0A));
  // Another bank's answer is not this bank's.
  EXPECT_FALSE(qemu::ReadPcrValues(body.data(), body.size(), pi::TPM_ALG_SHA1, values, count));
}

TEST(RomTpmResponses, RefusesEveryTruncationAndCountsThatDoNotAgree) {
  const Bytes capability = Capability();
  const Bytes pcrs = PcrRead();
  uint16_t banks[qemu::MaxReportedBanks];
  qemu::PcrValue values[qemu::PcrsPerRead];
  uint32_t count = 0;
  // Stops one byte short of the full body, which the tests above show is accepted.
  for (size_t n = 0; n < capability.size(); ++n) {
    EXPECT_FALSE(qemu::ReadActiveBanks(capability.data(), n, banks, count)) << n;
  }
  for (size_t n = 0; n < pcrs.size(); ++n) {
    EXPECT_FALSE(qemu::ReadPcrValues(pcrs.data(), n, pi::TPM_ALG_SHA256, values, count)) << n;
  }
  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
  };
  // The offsets count into PcrRead: 7 is the low byte of the selection count, 10 the bitmap size,
  // and 17 the low byte of the digest count after the bitmap at 11 to 13. The valid values there
  // are 1, 3 and 2.
  const Case cases[] = {{"more digests than selected PCRs", 17, 3},
                        {"more digests than one read returns", 17, 9},
                        {"two selections", 7, 2},
                        {"a selection of four bytes", 10, 4}};
  for (const Case& c : cases) {
    // A fresh copy, so each case differs from the valid body in one byte only.
    Bytes body = pcrs;
    body[c.offset] = c.value;
    EXPECT_FALSE(qemu::ReadPcrValues(body.data(), body.size(), pi::TPM_ALG_SHA256, values, count))
        << c.what;
  }
}

} // namespace
