/*
 * Produces the binary logs from events held in memory. The crypto-agile export sizes the whole log
 * first, allocates it once and then lets the writer fill it, header before events; the SHA-1
 * export grows its buffer record by record.
 */
#include "sim/eventlog/log_writer.h"

#include <stdexcept>
#include <string>

#include "formats/event_log_writer.h"
#include "sim/eventlog/byte_reader.h"
#include "sim/eventlog/record_format.h"
#include "sim/eventlog/record_view.h"

namespace eventlog {

Sha1Event BuildSpecIdHeader(uint32_t bank_mask) {
  Bytes bytes(formats::SpecIdEventSize(bank_mask));
  formats::CryptoAgileLogWriter writer(bytes.data(), bytes.size());
  // Size and content come from the same mask, so a mismatch is a programming error and not bad
  // input.
  if (writer.Begin(bank_mask) || writer.Size() != bytes.size()) {
    throw std::logic_error("the Spec ID event does not fill the room its size gives");
  }
  // Parsing the written bytes back keeps the header's layout out of this function.
  ByteReader reader(bytes, "Spec ID event");
  return ReadSha1Event(reader);
}

Bytes ExportCryptoAgileLog(uint32_t bank_mask, std::span<const Event> events) {
  // Summed in 64 bits so that large events cannot wrap a 32-bit total.
  uint64_t size = formats::SpecIdEventSize(bank_mask);
  for (const Event& event : events) {
    size += formats::RecordSize(Event2Record(event).record);
  }
  Bytes log(size);
  formats::CryptoAgileLogWriter writer(log.data(), log.size());
  if (writer.Begin(bank_mask)) {
    throw std::logic_error("the Spec ID event does not fit the room its size gives");
  }
  for (size_t i = 0; i < events.size(); ++i) {
    if (const formats::Error error = writer.Write(Event2Record(events[i]).record)) {
      throw std::invalid_argument("event " + std::to_string(i) + ": " + error.What);
    }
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
