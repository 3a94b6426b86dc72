#include "sim/eventlog/replay.h"

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <stdexcept>

#include <openssl/evp.h>

namespace eventlog {
namespace {

constexpr std::array<uint8_t, 16> kStartupLocalitySignature = {
    'S', 't', 'a', 'r', 't', 'u', 'p', 'L', 'o', 'c', 'a', 'l', 'i', 't', 'y', 0};

struct MdDeleter {
  void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};
struct MdContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using MdHandle = std::unique_ptr<EVP_MD, MdDeleter>;

MdHandle FetchDigest(uint16_t algorithm) {
  const AlgorithmInfo* info = FindAlgorithm(algorithm);
  if (info == nullptr) {
    return nullptr;
  }
  return MdHandle(EVP_MD_fetch(nullptr, info->openssl_name, nullptr));
}

Bytes Extend(const EVP_MD* md, const Bytes& old_value, const Bytes& digest) {
  std::unique_ptr<EVP_MD_CTX, MdContextDeleter> context(EVP_MD_CTX_new());
  Bytes value(static_cast<size_t>(EVP_MD_get_size(md)));
  unsigned int length = 0;
  if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), old_value.data(), old_value.size()) != 1 ||
      EVP_DigestUpdate(context.get(), digest.data(), digest.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), value.data(), &length) != 1) {
    throw std::runtime_error("OpenSSL digest failed during the PCR replay");
  }
  return value;
}

// PCRs an event sets or extends, whatever bank its digests belong to.
std::set<uint32_t> TouchedPcrs(std::span<const Event> events) {
  std::set<uint32_t> pcrs;
  for (const Event& event : events) {
    if (event.type != kEvNoAction || StartupLocalityOf(event)) {
      pcrs.insert(event.pcr);
    }
  }
  return pcrs;
}

void ReplayBank(std::span<const Event> events, const AlgorithmSize& bank, const EVP_MD* md,
                std::map<uint32_t, Bytes>& pcrs) {
  for (uint32_t pcr : TouchedPcrs(events)) {
    pcrs[pcr] = Bytes(bank.digest_size, 0);
  }
  bool pcr0_extended = false;
  for (const Event& event : events) {
    if (event.type == kEvNoAction) {
      if (std::optional<uint8_t> locality = StartupLocalityOf(event); locality && !pcr0_extended) {
        pcrs[0].back() = *locality;
      }
      continue;
    }
    for (const TaggedDigest& digest : event.digests) {
      if (digest.algorithm == bank.id) {
        pcrs[event.pcr] = Extend(md, pcrs[event.pcr], digest.digest);
        pcr0_extended = pcr0_extended || event.pcr == 0;
      }
    }
  }
}

} // namespace

std::optional<uint8_t> StartupLocalityOf(const Event& event) {
  if (event.type != kEvNoAction || event.pcr != 0 ||
      event.data.size() <= kStartupLocalitySignature.size() ||
      !std::equal(kStartupLocalitySignature.begin(), kStartupLocalitySignature.end(),
                  event.data.begin())) {
    return std::nullopt;
  }
  return event.data[kStartupLocalitySignature.size()];
}

ReplayResult ReplayEvents(std::span<const Event> events, std::span<const AlgorithmSize> banks) {
  ReplayResult result;
  for (const AlgorithmSize& bank : banks) {
    MdHandle md = FetchDigest(bank.id);
    if (!md || EVP_MD_get_size(md.get()) != bank.digest_size) {
      result.unreplayed_banks.push_back(bank.id);
      continue;
    }
    ReplayBank(events, bank, md.get(), result.pcrs[bank.id]);
  }
  return result;
}

ReplayVerdict CompareWithTpm(const PcrValues& replayed, const PcrValues& tpm) {
  std::map<uint16_t, std::set<uint32_t>> named;
  for (const PcrValues* side : {&replayed, &tpm}) {
    for (const auto& [algorithm, pcrs] : *side) {
      for (const auto& entry : pcrs) {
        named[algorithm].insert(entry.first);
      }
    }
  }
  auto value_of = [](const PcrValues& values, uint16_t algorithm, uint32_t pcr) -> const Bytes* {
    auto bank = values.find(algorithm);
    if (bank == values.end()) {
      return nullptr;
    }
    auto value = bank->second.find(pcr);
    return value == bank->second.end() ? nullptr : &value->second;
  };
  ReplayVerdict verdict;
  for (const auto& [algorithm, pcrs] : named) {
    for (uint32_t pcr : pcrs) {
      const Bytes* expected = value_of(tpm, algorithm, pcr);
      const Bytes* actual = value_of(replayed, algorithm, pcr);
      Bytes untouched(expected ? expected->size() : 0, 0);
      const Bytes& actual_value = actual ? *actual : untouched;
      if (expected == nullptr || *expected != actual_value) {
        verdict.mismatches.push_back(
            {algorithm, pcr, expected ? *expected : Bytes{}, actual_value});
      }
    }
  }
  verdict.matches = verdict.mismatches.empty();
  return verdict;
}

} // namespace eventlog
