#include "sim/eventlog/algorithms.h"

#include <array>
#include <cstdio>

namespace eventlog {
namespace {

constexpr std::array<AlgorithmInfo, 5> kAlgorithms = {{
    {kAlgSha1, "sha1", 20, 0x01, "SHA1"},
    {kAlgSha256, "sha256", 32, 0x02, "SHA256"},
    {kAlgSha384, "sha384", 48, 0x04, "SHA384"},
    {kAlgSha512, "sha512", 64, 0x08, "SHA512"},
    {kAlgSm3_256, "sm3_256", 32, 0x10, "SM3"},
}};

} // namespace

std::span<const AlgorithmInfo> KnownAlgorithms() {
  return kAlgorithms;
}

const AlgorithmInfo* FindAlgorithm(uint16_t id) {
  for (const AlgorithmInfo& algorithm : kAlgorithms) {
    if (algorithm.id == id) {
      return &algorithm;
    }
  }
  return nullptr;
}

std::vector<AlgorithmSize> AlgorithmsOfBankMask(uint32_t bank_mask) {
  std::vector<AlgorithmSize> banks;
  for (const AlgorithmInfo& algorithm : kAlgorithms) {
    if ((bank_mask & algorithm.bank_bit) != 0) {
      banks.push_back({algorithm.id, algorithm.digest_size});
    }
  }
  return banks;
}

std::string AlgorithmName(uint16_t id) {
  if (const AlgorithmInfo* algorithm = FindAlgorithm(id)) {
    return algorithm->name;
  }
  char name[16];
  std::snprintf(name, sizeof name, "alg_0x%04x", id);
  return name;
}

} // namespace eventlog
