#include "sim/eventlog/log_writer.h"

#include <stdexcept>
#include <string>

#include "sim/eventlog/algorithms.h"
#include "sim/eventlog/record_format.h"
#include "sim/eventlog/spec_id_event.h"

namespace eventlog {
namespace {

void CheckDigests(size_t index, const Event& event, std::span<const AlgorithmSize> banks) {
  for (const TaggedDigest& digest : event.digests) {
    bool declared = false;
    for (const AlgorithmSize& bank : banks) {
      if (bank.id != digest.algorithm) {
        continue;
      }
      declared = true;
      if (digest.digest.size() != bank.digest_size) {
        throw std::invalid_argument("event " + std::to_string(index) + ": its " +
                                    AlgorithmName(digest.algorithm) + " digest has " +
                                    std::to_string(digest.digest.size()) + " bytes");
      }
    }
    if (!declared) {
      throw std::invalid_argument("event " + std::to_string(index) + " carries a " +
                                  AlgorithmName(digest.algorithm) +
                                  " digest, a bank the log does not declare");
    }
  }
}

} // namespace

Sha1Event BuildSpecIdHeader(uint32_t bank_mask) {
  SpecIdEvent spec_id;
  spec_id.algorithms = AlgorithmsOfBankMask(bank_mask);
  Sha1Event header;
  header.pcr = 0;
  header.type = pi::EV_NO_ACTION;
  header.data = EncodeSpecIdEvent(spec_id);
  return header;
}

Bytes ExportCryptoAgileLog(uint32_t bank_mask, std::span<const Event> events) {
  const std::vector<AlgorithmSize> banks = AlgorithmsOfBankMask(bank_mask);
  Bytes log;
  AppendSha1Event(log, BuildSpecIdHeader(bank_mask));
  for (size_t i = 0; i < events.size(); ++i) {
    CheckDigests(i, events[i], banks);
    AppendEvent2(log, events[i]);
  }
  return log;
}

Bytes ExportSha1Log(std::span<const Sha1Event> events) {
  Bytes log;
  for (const Sha1Event& event : events) {
    AppendSha1Event(log, event);
  }
  return log;
}

} // namespace eventlog
