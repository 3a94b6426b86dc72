#include "sim/crypto/digest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t byte : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

// The published digests of "abc": a row mapped to the wrong OpenSSL digest, even one of the same
// size, gives another value.
struct KnownAnswer {
  pi::TPM_ALG_ID algorithm;
  const char* digest_of_abc;
};

constexpr KnownAnswer kKnownAnswers[] = {
    {pi::TPM_ALG_SHA1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {pi::TPM_ALG_SHA256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {pi::TPM_ALG_SHA384, "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086"
                         "072ba1e7cc2358baeca134c825a7"},
    {pi::TPM_ALG_SHA512, "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192"
                         "992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {pi::TPM_ALG_SM3_256, "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
};

TEST(Digest, EveryPlatformAlgorithmGivesItsKnownDigest) {
  ASSERT_EQ(std::size(kKnownAnswers), std::size(pi::HashAlgorithms));
  const std::vector<uint8_t> abc = {'a', 'b', 'c'};
  for (const KnownAnswer& answer : kKnownAnswers) {
    const pi::HashAlgorithm* row = pi::FindAlgorithmById(answer.algorithm);
    ASSERT_NE(row, nullptr) << answer.algorithm;
    const std::vector<uint8_t> digest = sim::ComputeDigest(row->AlgorithmId, abc);
    EXPECT_EQ(digest.size(), row->DigestSize) << row->Name;
    EXPECT_EQ(Hex(digest), answer.digest_of_abc) << row->Name;
  }
}

// The IBB's segments are hashed where the flash holds them: the digest of the pieces is the digest
// of their concatenation, however the bytes are split, empty and repeated pieces included.
TEST(Digest, PiecesHashAsTheirConcatenation) {
  const std::vector<uint8_t> abc = {'a', 'b', 'c'};
  const std::span<const uint8_t> whole(abc);
  const std::span<const uint8_t> split[] = {whole.first(1), {}, whole.subspan(1)};
  const std::span<const uint8_t> repeated[] = {whole, whole};
  const std::vector<uint8_t> abcabc = {'a', 'b', 'c', 'a', 'b', 'c'};
  for (const pi::HashAlgorithm& row : pi::HashAlgorithms) {
    EXPECT_EQ(sim::ComputeDigestOfPieces(row.AlgorithmId, split),
              sim::ComputeDigest(row.AlgorithmId, abc))
        << row.Name;
    EXPECT_EQ(sim::ComputeDigestOfPieces(row.AlgorithmId, repeated),
              sim::ComputeDigest(row.AlgorithmId, abcabc))
        << row.Name;
  }
}

TEST(Digest, AnIdWithoutARowHasNoDigest) {
  EXPECT_EQ(sim::DigestAlgorithm(pi::TPM_ALG_NULL), nullptr);
  EXPECT_THROW(sim::ComputeDigest(pi::TPM_ALG_NULL, {}), std::invalid_argument);
}

} // namespace
