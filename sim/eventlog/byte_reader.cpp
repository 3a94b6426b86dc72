/*
 * Take alone checks bounds and advances the offset, and the integer reads go through it.
 */
#include "sim/eventlog/byte_reader.h"

namespace eventlog {

std::span<const uint8_t> ByteReader::Take(size_t length, const char* field) {
  // Compared with what remains, because offset_ + length could wrap for a huge length.
  if (length > remaining()) {
    FailAt(offset(), "truncated: " + std::string(field) + " needs " + std::to_string(length) +
                         " bytes, " + std::to_string(remaining()) + " remain");
  }
  std::span<const uint8_t> taken = bytes_.subspan(offset_, length);
  offset_ += length;
  return taken;
}

void ByteReader::FailAt(size_t offset, const std::string& problem) const {
  throw EventLogError(context_, offset, problem);
}

uint64_t ByteReader::ReadLittleEndian(size_t width, const char* field) {
  std::span<const uint8_t> bytes = Take(width, field);
  uint64_t value = 0;
  // Goes from the last byte down: 34 12 gives 0x12, then 0x1234.
  for (size_t i = width; i-- > 0;) {
    value = (value << 8) | bytes[i];
  }
  return value;
}

} // namespace eventlog
