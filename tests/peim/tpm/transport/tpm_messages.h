// Hand-made TPM 2.0 messages for transport tests: commands and responses of chosen sizes whose
// header fields may disagree with their length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A response of `length` bytes whose header carries tag, size_field and code; the bytes after the
// header count up from 0xA0.
inline std::vector<uint8_t> MakeResponse(uint16_t tag, uint32_t size_field, uint32_t code,
                                         size_t length) {
  std::vector<uint8_t> bytes(length);
  const uint8_t header[10] = {
      static_cast<uint8_t>(tag >> 8),         static_cast<uint8_t>(tag),
      static_cast<uint8_t>(size_field >> 24), static_cast<uint8_t>(size_field >> 16),
      static_cast<uint8_t>(size_field >> 8),  static_cast<uint8_t>(size_field),
      static_cast<uint8_t>(code >> 24),       static_cast<uint8_t>(code >> 16),
      static_cast<uint8_t>(code >> 8),        static_cast<uint8_t>(code)};
  for (size_t i = 0; i < length; ++i) {
    bytes[i] = i < 10 ? header[i] : static_cast<uint8_t>(0xA0 + i);
  }
  return bytes;
}

inline std::vector<uint8_t> MakeResponse(uint32_t size) {
  return MakeResponse(0x8001, size, 0, size);
}

// A TPM2_SelfTest-shaped command of `size` bytes (at least 10) whose commandSize field is size.
inline std::vector<uint8_t> MakeCommand(uint32_t size) {
  std::vector<uint8_t> bytes(size);
  const uint8_t header[10] = {0x80,
                              0x01,
                              static_cast<uint8_t>(size >> 24),
                              static_cast<uint8_t>(size >> 16),
                              static_cast<uint8_t>(size >> 8),
                              static_cast<uint8_t>(size),
                              0x00,
                              0x00,
                              0x01,
                              0x43};
  for (uint32_t i = 0; i < size; ++i) {
    bytes[i] = i < 10 ? header[i] : static_cast<uint8_t>(i);
  }
  return bytes;
}
