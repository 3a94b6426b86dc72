#include "sim/module_data_bytes.h"

namespace sim {

__attribute__((no_sanitize_address)) std::vector<uint8_t> ReadDataBytes(const uint8_t* begin,
                                                                        const uint8_t* end) {
  std::vector<uint8_t> bytes;
  for (const volatile uint8_t* at = begin; at < end; ++at) {
    bytes.push_back(static_cast<uint8_t>(*at));
  }
  return bytes;
}

__attribute__((no_sanitize_address)) void WriteDataBytes(uint8_t* at,
                                                         const std::vector<uint8_t>& bytes) {
  volatile uint8_t* out = at;
  for (uint8_t b : bytes) {
    *out++ = b;
  }
}

__attribute__((no_sanitize_address)) void
RestoreDataBytes(uint8_t* at, const uint8_t* original, size_t size, std::vector<size_t>& changed) {
  changed.clear();
  volatile uint8_t* data = at;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != original[i]) {
      data[i] = original[i];
      changed.push_back(i);
    }
  }
}

} // namespace sim
