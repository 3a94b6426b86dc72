// A crypto-agile log from anywhere: the reader either refuses it with EventLogError or accounts
// for every byte, each digest the size its Spec ID event declares; what it accepts can be
// replayed, decoded and printed.
#include <cstdint>
#include <span>
#include <sstream>

#include "sim/eventlog/decode.h"
#include "sim/eventlog/eventlog_error.h"
#include "sim/eventlog/log_reader.h"
#include "sim/eventlog/log_table.h"
#include "sim/eventlog/replay.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using eventlog::CryptoAgileLog;

size_t DeclaredSize(const CryptoAgileLog& log, uint16_t algorithm) {
  for (const auto& declared : log.spec_id.algorithms) {
    if (declared.id == algorithm) {
      return declared.digest_size;
    }
  }
  return SIZE_MAX;
}

// TCG_PCR_EVENT: PCR, type, SHA-1 digest, data size, data.
size_t EncodedSize(const eventlog::Sha1Event& event) {
  return 4 + 4 + eventlog::kSha1DigestSize + 4 + event.data.size();
}

// TCG_PCR_EVENT2: PCR, type, digest count, each (algorithm, digest), data size, data.
size_t EncodedSize(const eventlog::Event& event) {
  size_t size = 4 + 4 + 4 + 4 + event.data.size();
  for (const auto& digest : event.digests) {
    size += 2 + digest.digest.size();
  }
  return size;
}

void CheckAccepted(const CryptoAgileLog& log, size_t input_size) {
  size_t consumed = EncodedSize(log.header);
  for (const auto& event : log.events) {
    consumed += EncodedSize(event);
    for (const auto& digest : event.digests) {
      MB_FUZZ_CHECK(digest.digest.size() == DeclaredSize(log, digest.algorithm),
                    "a digest is not the size its Spec ID event declares");
    }
  }
  MB_FUZZ_CHECK(consumed == input_size, "the events read do not account for every byte");

  const auto replay = eventlog::ReplayEvents(log.events, log.spec_id.algorithms);
  for (const auto& [algorithm, pcrs] : replay.pcrs) {
    for (const auto& [index, value] : pcrs) {
      MB_FUZZ_CHECK(value.size() == DeclaredSize(log, algorithm),
                    "a replayed PCR is not its bank's digest size");
    }
  }
  std::ostringstream out;
  eventlog::PrintEventTable(out, log.events, &log.spec_id);
  eventlog::PrintPcrTable(out, replay.pcrs);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    CheckAccepted(eventlog::ReadCryptoAgileLog(std::span(data, size), "fuzz input"), size);
  } catch (const eventlog::EventLogError&) {
  }
  return 0;
}
