/*
 * Converts single log records between bytes and events. Reading checks the digest count and looks
 * up each digest's size in a table given by the caller, since the record stores only the algorithm
 * id. Writing goes through the views of record_view.h to the shared writer, which fills room added
 * at the end of the caller's buffer.
 */
#include "sim/eventlog/record_format.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "formats/event_log_writer.h"
#include "sim/eventlog/record_view.h"

namespace eventlog {
namespace {

constexpr size_t kAlgorithmIdSize = 2;

// "0x", four digits and the terminator take 7 of the 8 bytes.
std::string Hex16(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", value);
  return text;
}

// Returns a pointer into digest_sizes, or null for an id not listed; the first match wins.
const AlgorithmSize* FindSize(std::span<const AlgorithmSize> digest_sizes, uint16_t id) {
  for (const AlgorithmSize& size : digest_sizes) {
    if (size.id == id) {
      return &size;
    }
  }
  return nullptr;
}

} // namespace

Event ReadEvent2(ByteReader& reader, std::span<const AlgorithmSize> digest_sizes) {
  Event event;
  event.pcr = reader.U32("PCRIndex");
  event.type = reader.U32("EventType");
  // Kept from before the read so that the error points at the count itself. The check below
  // divides instead of multiplying, so a huge count cannot overflow: with 10 bytes left, at most
  // 10 / 2 = 5 digests pass.
  const size_t count_offset = reader.offset();
  const uint32_t count = reader.U32("digest count");
  // Each digest takes at least its algorithm id: a larger count cannot be real.
  if (count > reader.remaining() / kAlgorithmIdSize) {
    reader.FailAt(count_offset, "digest count " + std::to_string(count) +
                                    " exceeds what the remaining " +
                                    std::to_string(reader.remaining()) + " bytes hold");
  }
  for (uint32_t i = 0; i < count; ++i) {
    const size_t algorithm_offset = reader.offset();
    const uint16_t algorithm = reader.U16("digest algorithm id");
    const AlgorithmSize* size = FindSize(digest_sizes, algorithm);
    // Without a size the start of the next field cannot be found, so an unknown algorithm ends the
    // read instead of being skipped.
    if (size == nullptr) {
      reader.FailAt(algorithm_offset, "digest " + std::to_string(i) + " has algorithm " +
                                          Hex16(algorithm) + ", whose digest size is not known");
    }
    std::span<const uint8_t> digest = reader.Take(size->digest_size, "digest");
    // Copied, so the event does not depend on the input buffer staying alive.
    event.digests.push_back({algorithm, Bytes(digest.begin(), digest.end())});
  }
  const uint32_t event_size = reader.U32("EventSize");
  std::span<const uint8_t> data = reader.Take(event_size, "event data");
  event.data.assign(data.begin(), data.end());
  return event;
}

Sha1Event ReadSha1Event(ByteReader& reader) {
  Sha1Event event;
  event.pcr = reader.U32("PCRIndex");
  event.type = reader.U32("EventType");
  std::span<const uint8_t> digest = reader.Take(kSha1DigestSize, "SHA-1 digest");
  std::copy(digest.begin(), digest.end(), event.digest.begin());
  const uint32_t event_size = reader.U32("EventSize");
  std::span<const uint8_t> data = reader.Take(event_size, "event data");
  event.data.assign(data.begin(), data.end());
  return event;
}

namespace {

// Writes the record at the end of out, grown by its size.
template <typename Record> void Append(Bytes& out, const Record& record) {
  // Kept as an index because resize may move the buffer; the write pointer is taken only
  // afterwards. A SHA-1 event with 5 data bytes takes 4 + 4 + 20 + 4 + 5 = 37 bytes, so a 69-byte
  // buffer grows to 106.
  const size_t at = out.size();
  out.resize(at + formats::RecordSize(record));
  formats::EventLogWriter writer(out.data() + at, out.size() - at);
  const formats::Error error = writer.Write(record);
  if (error || writer.Size() != out.size() - at) {
    throw std::logic_error("a log record does not fill the room its size gives");
  }
}

} // namespace

void AppendEvent2(Bytes& out, const Event& event) {
  // The temporary view lives until Append returns, which is as long as its record is used.
  Append(out, Event2Record(event).record);
}

void AppendSha1Event(Bytes& out, const Sha1Event& event) {
  Append(out, Sha1Record(event));
}

} // namespace eventlog
