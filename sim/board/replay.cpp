/*
 * Parses agile event records from HOB data, recomputes the PCR values they imply and sets these
 * beside the values read from the TPM. CompareWithTpm drives the second half: it takes the
 * allocated banks from the engine, lets ReplayLog extend simulated PCRs in those banks, then pairs
 * each result with a TPM read. Mismatches turns the pairs that differ into printable lines.
 * Parsing is strict and throws std::runtime_error on a truncated record or an unknown algorithm.
 */
#include "sim/board/replay.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>

#include "pi/guids.h"
#include "pi/measurement_ppi.h"
#include "pi/tcg_event.h"
#include "pi/tpm_algorithms.h"
#include "sim/crypto/digest.h"
#include "sim/tpm/engine/engine_commands.h"

namespace sim {

namespace {

// Returns 0 for an algorithm missing from the table, which Parse treats as an error.
uint16_t DigestSizeOf(pi::TPM_ALG_ID algorithm) {
  const pi::HashAlgorithm* row = pi::FindAlgorithmById(algorithm);
  return row != nullptr ? row->DigestSize : 0;
}

constexpr uint32_t kPcrCount = 24;
constexpr uint32_t kStaticPcrsCompared = 8;
constexpr char kStartupLocalitySignature[] = "StartupLocality"; // with its NUL: 16 bytes

class RecordReader {
public:
  explicit RecordReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  std::span<const uint8_t> Take(size_t count) {
    // Since at_ never exceeds the size, the subtraction cannot wrap, whereas at_ + count could
    // overflow for a huge count.
    if (count > bytes_.size() - at_) {
      throw std::runtime_error("event-log record runs past its HOB");
    }
    const auto taken = bytes_.subspan(at_, count);
    at_ += count;
    return taken;
  }
  template <typename T> T Get() {
    T value;
    // Fields sit at arbitrary offsets, so the value is copied out instead of read through a
    // possibly misaligned pointer.
    std::memcpy(&value, Take(sizeof(T)).data(), sizeof(T));
    return value;
  }
  size_t Offset() const { return at_; }

private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

AgileRecord Parse(RecordReader& reader) {
  AgileRecord record;
  record.pcr = reader.Get<uint32_t>();
  record.event_type = reader.Get<uint32_t>();
  const auto count = reader.Get<uint32_t>();
  for (uint32_t i = 0; i < count; ++i) {
    LoggedDigest digest;
    digest.algorithm = reader.Get<uint16_t>();
    const uint16_t size = DigestSizeOf(digest.algorithm);
    // A record stores no digest length, so after an unknown algorithm the start of the next field
    // cannot be found and parsing has to stop.
    if (size == 0) {
      throw std::runtime_error("event-log record names an unknown algorithm");
    }
    const auto bytes = reader.Take(size);
    digest.digest.assign(bytes.begin(), bytes.end());
    record.digests.push_back(std::move(digest));
  }
  const auto event_size = reader.Get<uint32_t>();
  const auto event = reader.Take(event_size);
  record.event.assign(event.begin(), event.end());
  return record;
}

// The event is the 16-byte signature followed by one locality byte, 17 bytes in total.
bool IsStartupLocality(const AgileRecord& record) {
  constexpr size_t kSignatureSize = sizeof(kStartupLocalitySignature);
  return record.event_type == pi::EV_NO_ACTION && record.pcr == 0 &&
         record.event.size() == kSignatureSize + 1 &&
         std::memcmp(record.event.data(), kStartupLocalitySignature, kSignatureSize) == 0;
}

std::string AlgorithmName(uint16_t algorithm) {
  switch (algorithm) {
  case pi::TPM_ALG_SHA1:
    return "SHA1";
  case pi::TPM_ALG_SHA256:
    return "SHA256";
  case pi::TPM_ALG_SHA384:
    return "SHA384";
  case pi::TPM_ALG_SHA512:
    return "SHA512";
  case pi::TPM_ALG_SM3_256:
    return "SM3_256";
  default:
    return "alg " + std::to_string(algorithm);
  }
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return text;
}

} // namespace

AgileRecord ParseAgileRecord(std::span<const uint8_t> hob_data) {
  RecordReader reader(hob_data);
  return Parse(reader);
}

// Gives the bytes the record itself occupies, leaving out anything after it in the HOB. With a
// SHA-1 and a SHA-256 digest and a 17-byte event that is 12 + 22 + 34 + 4 + 17 = 89.
size_t AgileRecordSize(std::span<const uint8_t> hob_data) {
  RecordReader reader(hob_data);
  Parse(reader);
  return reader.Offset();
}

PcrValues ReplayLog(std::span<const AgileRecord> records, std::span<const uint16_t> banks) {
  PcrValues values;
  // Creates a PCR as zeros of the bank's digest size on first use, so PCRs that no record touches
  // stay absent from the result. Map references remain valid across later insertions.
  auto value_of = [&](uint16_t algorithm, uint32_t pcr) -> std::vector<uint8_t>& {
    auto& bank = values[algorithm];
    auto it = bank.find(pcr);
    if (it == bank.end()) {
      it = bank.emplace(pcr, std::vector<uint8_t>(DigestSizeOf(algorithm), 0)).first;
    }
    return it->second;
  };
  for (const AgileRecord& record : records) {
    // EV_NO_ACTION records are informational and are never extended; the startup locality still
    // matters because it sets the initial value of PCR 0.
    if (record.event_type == pi::EV_NO_ACTION) {
      if (IsStartupLocality(record)) {
        for (uint16_t algorithm : banks) {
          auto& pcr0 = value_of(algorithm, 0);
          // Overwrites whatever PCR 0 held, so the record has its proper effect only ahead of the
          // PCR 0 measurements. Locality 3 in a SHA-256 bank gives 31 zero bytes and then 03.
          std::fill(pcr0.begin(), pcr0.end(), 0);
          pcr0.back() = record.event.back();
        }
      }
      continue;
    }
    for (const LoggedDigest& digest : record.digests) {
      if (std::find(banks.begin(), banks.end(), digest.algorithm) == banks.end()) {
        continue;
      }
      auto& pcr = value_of(digest.algorithm, record.pcr);
      // A TPM extend: the new value is the hash of the old value followed by the digest, 32 + 32 =
      // 64 input bytes for SHA-256. The order of records therefore matters.
      std::vector<uint8_t> input = pcr;
      input.insert(input.end(), digest.digest.begin(), digest.digest.end());
      pcr = ComputeDigest(digest.algorithm, input);
    }
  }
  return values;
}

std::vector<PcrComparison> CompareWithTpm(TpmEngine& engine, std::span<const AgileRecord> records) {
  const std::vector<uint16_t> banks = AllocatedBanks(engine);
  std::set<uint32_t> pcrs;
  // PCRs 0 to 7 are compared even if the log never mentions them, which exposes an extend that was
  // not logged. A log that also names PCR 14 gives 9 comparisons per bank.
  for (uint32_t pcr = 0; pcr < kStaticPcrsCompared; ++pcr) {
    pcrs.insert(pcr);
  }
  for (const AgileRecord& record : records) {
    if (record.pcr < kPcrCount) {
      pcrs.insert(record.pcr);
    }
  }
  PcrValues replayed = ReplayLog(records, banks);
  std::vector<PcrComparison> comparisons;
  for (uint16_t algorithm : banks) {
    for (uint32_t pcr : pcrs) {
      PcrComparison comparison{algorithm, pcr, {}, {}};
      auto& bank = replayed[algorithm];
      auto it = bank.find(pcr);
      // With no logged extend the expected value is all zeros.
      comparison.replayed =
          it != bank.end() ? it->second : std::vector<uint8_t>(DigestSizeOf(algorithm), 0);
      // A PCR the TPM does not report is kept as an empty value, so its comparison still appears
      // in the result.
      comparison.tpm = ReadPcr(engine, algorithm, pcr).value_or(std::vector<uint8_t>{});
      comparisons.push_back(std::move(comparison));
    }
  }
  return comparisons;
}

// Keeps the order of the comparisons; an empty result means that all of them matched.
std::vector<std::string> Mismatches(std::span<const PcrComparison> comparisons) {
  std::vector<std::string> lines;
  for (const PcrComparison& c : comparisons) {
    if (!c.Matches()) {
      lines.push_back(AlgorithmName(c.algorithm) + " PCR[" + std::to_string(c.pcr) +
                      "]: replayed " + Hex(c.replayed) + ", TPM " + Hex(c.tpm));
    }
  }
  return lines;
}

} // namespace sim
