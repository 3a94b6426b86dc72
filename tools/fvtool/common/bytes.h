// Byte buffers and bounds-checked access to the little-endian structures of pi/: every read
// names what it reads, so that a short buffer becomes a FormatError instead of a stray read.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "formats/bytes.h"
#include "tools/fvtool/common/format_error.h"

namespace fvtool {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// Throws unless [offset, offset + length) lies within a buffer of `size` bytes.
void RequireRange(size_t size, uint64_t offset, uint64_t length, const std::string& what);

template <typename T> T ReadAt(ByteView bytes, uint64_t offset, const std::string& what) {
  static_assert(std::is_trivially_copyable_v<T>);
  RequireRange(bytes.size(), offset, sizeof(T), what);
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

template <typename T> void WriteAt(std::span<uint8_t> bytes, uint64_t offset, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  RequireRange(bytes.size(), offset, sizeof(T), "write");
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

template <typename T> void Append(Bytes& bytes, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  const size_t at = bytes.size();
  bytes.resize(at + sizeof(T));
  std::memcpy(bytes.data() + at, &value, sizeof(T));
}

// A structure followed by `body`.
template <typename Header> Bytes WithHeader(const Header& header, ByteView body) {
  static_assert(std::is_trivially_copyable_v<Header>);
  Bytes bytes(sizeof(Header) + body.size());
  std::memcpy(bytes.data(), &header, sizeof(Header));
  if (!body.empty()) {
    std::memcpy(bytes.data() + sizeof(Header), body.data(), body.size());
  }
  return bytes;
}

// The bytes as the format readers take them, their offsets counted from the first.
constexpr formats::Bytes AsInput(ByteView bytes) {
  return {bytes.data(), bytes.size(), 0};
}

// The 24-bit little-endian sizes of FFS file and section headers.
void WriteSize24(uint8_t (&size)[3], uint32_t value);

constexpr uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

std::string Hex(uint64_t value);

} // namespace fvtool
