/*
 * Converts between fields and the big-endian bytes of TPM messages. Writer appends fields behind a
 * header whose size is filled in at the end, and Reader takes them off in the same order, with
 * every read passing through the bounds check in Take. The header helpers and BuildResponse are
 * built on these two. The name table at the end serves lookups in both directions.
 */
#include "sim/tpm/engine/tpm2_wire.h"

#include <cstdio>
#include <map>
#include <stdexcept>

namespace sim::tpm2 {

Writer::Writer(uint16_t tag, uint32_t code) {
  U16(tag);
  // Holds the place of the size field, which is known only once Finish is called.
  U32(0);
  U32(code);
}

Writer& Writer::U8(uint8_t value) {
  bytes_.push_back(value);
  return *this;
}

Writer& Writer::U16(uint16_t value) {
  U8(static_cast<uint8_t>(value >> 8));
  return U8(static_cast<uint8_t>(value));
}

Writer& Writer::U32(uint32_t value) {
  U16(static_cast<uint16_t>(value >> 16));
  return U16(static_cast<uint16_t>(value));
}

Writer& Writer::Bytes(std::span<const uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

Writer& Writer::EmptyPasswordAuthorization() {
  // The 9 counts the bytes that follow it: session handle 4, empty nonce size 2, attributes 1,
  // empty password size 2.
  return U32(9).U32(kRsPw).U16(0).U8(0).U16(0);
}

std::vector<uint8_t> Writer::Finish() {
  const auto size = static_cast<uint32_t>(bytes_.size());
  for (int i = 0; i < 4; ++i) {
    // The size covers the header too: TPM2_Startup has 10 + 2 bytes, so bytes 2 to 5 become 00 00
    // 00 0C.
    bytes_[2 + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
  }
  return bytes_;
}

std::span<const uint8_t> Reader::Take(size_t count) {
  // The first test keeps the subtraction from wrapping below zero. With 10 bytes, offset 8 and
  // count 4, 8 > 6 throws, and the offset stays where it was.
  if (count > bytes_.size() || offset_ > bytes_.size() - count) {
    throw std::out_of_range("TPM message ends before its fields do");
  }
  auto field = bytes_.subspan(offset_, count);
  offset_ += count;
  return field;
}

uint8_t Reader::U8() {
  return Take(1)[0];
}

uint16_t Reader::U16() {
  auto field = Take(2);
  return static_cast<uint16_t>((field[0] << 8) | field[1]);
}

uint32_t Reader::U32() {
  // Read in its own statement because the operands of | have no fixed order, and the high half
  // comes first in the message.
  uint32_t high = U16();
  return (high << 16) | U16();
}

std::vector<uint8_t> Reader::Bytes(size_t count) {
  // Take gives a view into the message; the copy returned here can outlive it.
  auto field = Take(count);
  return {field.begin(), field.end()};
}

uint16_t Tag(std::span<const uint8_t> message) {
  return message.size() >= 2 ? Reader(message).U16() : 0;
}

uint32_t SizeField(std::span<const uint8_t> message) {
  return message.size() >= 6 ? Reader(message, 2).U32() : 0;
}

uint32_t CodeField(std::span<const uint8_t> message) {
  // Asks for the whole 10-byte header, which the code field ends. The 0 for shorter input equals
  // kRcSuccess, so a caller that must tell them apart has to check the length.
  return message.size() >= kHeaderSize ? Reader(message, 6).U32() : 0;
}

std::vector<uint8_t> BuildResponse(uint32_t responseCode, std::span<const uint8_t> parameters,
                                   uint16_t tag) {
  return Writer(tag, responseCode).Bytes(parameters).Finish();
}

namespace {

const std::map<uint32_t, std::string> kNames = {
    {kCcPcrAllocate, "TPM2_PCR_Allocate"},
    {kCcSelfTest, "TPM2_SelfTest"},
    {kCcStartup, "TPM2_Startup"},
    {kCcShutdown, "TPM2_Shutdown"},
    {kCcGetCapability, "TPM2_GetCapability"},
    {kCcPcrRead, "TPM2_PCR_Read"},
    {kCcPcrExtend, "TPM2_PCR_Extend"},
};

} // namespace

uint32_t CommandCode(const std::string& name) {
  // The map is keyed by code, so a name is found by walking it; the match is exact and
  // case-sensitive.
  for (const auto& [code, known] : kNames) {
    if (known == name) {
      return code;
    }
  }
  throw std::invalid_argument("unknown TPM command \"" + name + "\"");
}

std::string CommandName(uint32_t commandCode) {
  if (auto it = kNames.find(commandCode); it != kNames.end()) {
    return it->second;
  }
  char text[32];
  std::snprintf(text, sizeof(text), "TPM_CC 0x%08X", commandCode);
  return text;
}

} // namespace sim::tpm2
