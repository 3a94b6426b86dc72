/*
 * Recomputes PCR values from a log, one bank at a time. A first pass over the events finds the
 * locality that PCR 0 starts from and any misplaced StartupLocality events; this result is shared
 * by all banks. Each bank then sets its touched PCRs to their starting values and applies the
 * extends in log order, which matters because each new value hashes the previous one. Banks that
 * cannot be hashed are reported instead of replayed.
 */
#include "sim/eventlog/replay.h"

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <stdexcept>

#include <openssl/evp.h>

#include "sim/crypto/digest.h"

namespace eventlog {
namespace {

// 15 letters and a terminating zero, which is part of the comparison.
constexpr std::array<uint8_t, 16> kStartupLocalitySignature = {
    'S', 't', 'a', 'r', 't', 'u', 'p', 'L', 'o', 'c', 'a', 'l', 'i', 't', 'y', 0};

struct MdContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

Bytes Extend(const EVP_MD* md, std::span<const uint8_t> old_value,
             std::span<const uint8_t> digest) {
  std::unique_ptr<EVP_MD_CTX, MdContextDeleter> context(EVP_MD_CTX_new());
  Bytes value(static_cast<size_t>(EVP_MD_get_size(md)));
  unsigned int length = 0;
  // Two updates hash old value and digest as one joined input, without building a joined buffer.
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
    // A PCR counts even if its events carry no digest for some bank; there it then shows its
    // starting value.
    if (event.type != pi::EV_NO_ACTION || StartupLocalityOf(event)) {
      pcrs.insert(event.pcr);
    }
  }
  return pcrs;
}

// PCR 0's starting locality, taken from the StartupLocality events before its first extend; a
// later one is a malformation and sets nothing.
struct Pcr0Start {
  std::optional<uint8_t> locality;
  std::vector<std::string> malformations;
};

Pcr0Start FindPcr0Start(std::span<const Event> events) {
  Pcr0Start start;
  bool pcr0_extended = false;
  for (size_t i = 0; i < events.size(); ++i) {
    const Event& event = events[i];
    if (std::optional<uint8_t> locality = StartupLocalityOf(event)) {
      // Several StartupLocality events before the first extend are accepted, and the last of them
      // wins.
      if (pcr0_extended) {
        start.malformations.push_back(
            "event " + std::to_string(i + 1) + ": StartupLocality (locality " +
            std::to_string(*locality) +
            ") follows an extend of PCR 0, so it cannot set PCR 0's starting value");
      } else {
        start.locality = locality;
      }
    }
    // Judged by type and PCR alone, so an event without digests also counts as an extend here.
    pcr0_extended = pcr0_extended || (event.pcr == 0 && event.type != pi::EV_NO_ACTION);
  }
  return start;
}

void ReplayBank(std::span<const Event> events, const AlgorithmSize& bank, const EVP_MD* md,
                std::optional<uint8_t> pcr0_locality, std::map<uint32_t, Bytes>& pcrs) {
  // Must come before the extends: an entry first created by pcrs[...] would be empty, and the hash
  // would then cover the digest alone.
  for (uint32_t pcr : TouchedPcrs(events)) {
    pcrs[pcr] = PcrResetValue(pcr, bank.digest_size);
  }
  // A locality implies a StartupLocality event in PCR 0, so TouchedPcrs has listed PCR 0 and its
  // value is not empty. Locality 3 in a SHA-256 bank gives 31 zero bytes and then 03.
  if (pcr0_locality) {
    pcrs[0].back() = *pcr0_locality;
  }
  for (const Event& event : events) {
    if (event.type == pi::EV_NO_ACTION) {
      continue;
    }
    for (const TaggedDigest& digest : event.digests) {
      if (digest.algorithm == bank.id) {
        pcrs[event.pcr] = Extend(md, pcrs[event.pcr], digest.digest);
      }
    }
  }
}

} // namespace

Bytes PcrResetValue(uint32_t pcr, size_t digest_size) {
  constexpr uint32_t kFirstDynamicPcr = 17;
  constexpr uint32_t kLastDynamicPcr = 22;
  const bool dynamic = pcr >= kFirstDynamicPcr && pcr <= kLastDynamicPcr;
  return Bytes(digest_size, dynamic ? uint8_t{0xFF} : uint8_t{0});
}

Bytes ExtendPcr(uint16_t algorithm, std::span<const uint8_t> value,
                std::span<const uint8_t> digest) {
  const EVP_MD* md = sim::DigestAlgorithm(algorithm);
  if (md == nullptr) {
    throw std::invalid_argument("no hash for the bank of algorithm " + AlgorithmName(algorithm));
  }
  return Extend(md, value, digest);
}

std::optional<uint8_t> StartupLocalityOf(const Event& event) {
  // At least 17 bytes are needed, 16 of signature and one of locality. The size test comes before
  // the comparison, which would otherwise read past short data; bytes after the locality are
  // ignored.
  if (event.type != pi::EV_NO_ACTION || event.pcr != 0 ||
      event.data.size() <= kStartupLocalitySignature.size() ||
      !std::equal(kStartupLocalitySignature.begin(), kStartupLocalitySignature.end(),
                  event.data.begin())) {
    return std::nullopt;
  }
  return event.data[kStartupLocalitySignature.size()];
}

ReplayResult ReplayEvents(std::span<const Event> events, std::span<const AlgorithmSize> banks) {
  Pcr0Start pcr0_start = FindPcr0Start(events);
  ReplayResult result;
  result.malformations = std::move(pcr0_start.malformations);
  for (const AlgorithmSize& bank : banks) {
    const EVP_MD* md = sim::DigestAlgorithm(bank.id);
    // The declared size must equal the hash's output, or starting values and extended values would
    // differ in length. A SHA-256 bank declared with 20 bytes is therefore listed as unreplayed.
    if (md == nullptr || EVP_MD_get_size(md) != bank.digest_size) {
      result.unreplayed_banks.push_back(bank.id);
      continue;
    }
    // Indexing creates the bank's entry, so a replayed bank that no event touches appears with an
    // empty map.
    ReplayBank(events, bank, md, pcr0_start.locality, result.pcrs[bank.id]);
  }
  return result;
}

} // namespace eventlog
