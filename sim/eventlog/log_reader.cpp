/*
 * Reads a crypto-agile log from memory or from a file. The first event uses the SHA-1 format and
 * its data holds the Spec ID structure, which must be decoded first because it gives the digest
 * sizes needed to step through every later event. Reading then goes on to the exact end of the
 * input, and any fault ends it with an EventLogError.
 */
#include "sim/eventlog/log_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "sim/eventlog/byte_reader.h"
#include "sim/eventlog/record_format.h"

namespace eventlog {
namespace {

Bytes ReadWholeFile(const std::filesystem::path& path) {
  std::error_code error;
  // On some platforms a directory opens like a file and fails only when read, so it is refused
  // first. A failed query does not throw here; the open below then reports the problem.
  if (std::filesystem::is_directory(path, error)) {
    throw EventLogError(path.string(), "cannot read: it is a directory");
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    throw EventLogError(path.string(), std::string("cannot open: ") + std::strerror(errno));
  }
  Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) {
    throw EventLogError(path.string(), "read error");
  }
  return bytes;
}

} // namespace

CryptoAgileLog ReadCryptoAgileLog(std::span<const uint8_t> log, const std::string& context) {
  ByteReader reader(log, context);
  if (reader.AtEnd()) {
    reader.FailAt(0, "empty: no Spec ID event");
  }
  CryptoAgileLog result;
  result.header = ReadSha1Event(reader);
  if (result.header.pcr != 0 || result.header.type != pi::EV_NO_ACTION) {
    reader.FailAt(0, "the first event (PCR " + std::to_string(result.header.pcr) + ", type " +
                         std::to_string(result.header.type) +
                         ") is not the Spec ID event (PCR 0, EV_NO_ACTION)");
  }
  // The reader now stands just after the header data, so stepping back by its size gives where it
  // starts: with 37 data bytes, 69 - 37 = 32. The second reader gets this base so that its errors
  // give offsets in the log.
  const size_t data_offset = reader.offset() - result.header.data.size();
  ByteReader spec_id_reader(result.header.data, context, data_offset);
  result.spec_id = DecodeSpecIdEvent(spec_id_reader);
  while (!reader.AtEnd()) {
    const size_t event_offset = reader.offset();
    try {
      result.events.push_back(ReadEvent2(reader, result.spec_id.algorithms));
    } catch (const EventLogError& error) {
      // The failed event was not added, so size() + 1 is its number: after two good events this
      // says "event 3". The inner offset, when present, is kept because it is closer to the fault
      // than the event's start.
      char where[48];
      std::snprintf(where, sizeof where, "event %zu (at 0x%zx): ", result.events.size() + 1,
                    event_offset);
      throw EventLogError(context, error.offset().value_or(event_offset), where + error.problem());
    }
  }
  return result;
}

CryptoAgileLog ReadCryptoAgileLogFile(const std::filesystem::path& path) {
  const Bytes bytes = ReadWholeFile(path);
  return ReadCryptoAgileLog(bytes, path.string());
}

} // namespace eventlog
