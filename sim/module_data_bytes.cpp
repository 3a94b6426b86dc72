/*
 * Copies, compares and restores a block of live data through volatile accesses, with address
 * sanitizer checks turned off in these functions. Reading and writing go byte by byte, while
 * comparison and restoring step through eight-byte words against an original copy.
 * RestoreDataBytes hands each differing word to RestoreWord, which puts it back and lists the
 * offsets of its changed bytes.
 */
#include "sim/module_data_bytes.h"

#include <algorithm>
#include <cstring>

namespace sim {

__attribute__((no_sanitize_address)) std::vector<uint8_t> ReadDataBytes(const uint8_t* begin,
                                                                        const uint8_t* end) {
  std::vector<uint8_t> bytes;
  for (const volatile uint8_t* at = begin; at < end; ++at) {
    bytes.push_back(static_cast<uint8_t>(*at));
  }
  return bytes;
}

// The caller must provide room for bytes.size() bytes at the destination; no bound is checked
// here.
__attribute__((no_sanitize_address)) void WriteDataBytes(uint8_t* at,
                                                         const std::vector<uint8_t>& bytes) {
  volatile uint8_t* out = at;
  for (uint8_t b : bytes) {
    *out++ = b;
  }
}

namespace {

constexpr size_t kWord = sizeof(uint64_t);

// Puts back the word at offset, which differs from the original in the bits of differs, listing
// its changed bytes below size outside unlisted.
__attribute__((no_sanitize_address)) void RestoreWord(volatile uint64_t* word, uint64_t original,
                                                      uint64_t differs, size_t offset, size_t size,
                                                      DataRange unlisted,
                                                      std::vector<size_t>& changed) {
  *word = original;
  // A word wholly inside the unlisted range is still restored, but needs no byte-by-byte look.
  if (offset >= unlisted.begin && offset + kWord <= unlisted.end) {
    return;
  }
  // The last word may extend past size, and its bytes beyond size are not listed.
  for (size_t i = offset; i < std::min(offset + kWord, size); ++i) {
    // On a little-endian host, a difference of 0xFF00 in the word at offset 8 marks byte 9 as
    // changed.
    const bool byte_differs = ((differs >> (8 * (i - offset))) & 0xFF) != 0;
    if (byte_differs && (i < unlisted.begin || i >= unlisted.end)) {
      changed.push_back(i);
    }
  }
}

} // namespace

__attribute__((no_sanitize_address)) bool DataWordsDiffer(const uint8_t* at,
                                                          const uint8_t* original, size_t size) {
  const auto* words = reinterpret_cast<const volatile uint64_t*>(at);
  // Whole words are read even at the end: with size 12 the second word covers bytes 8 to 15, so
  // both buffers must extend that far.
  for (size_t offset = 0; offset < size; offset += kWord) {
    uint64_t word;
    std::memcpy(&word, original + offset, kWord);
    if (words[offset / kWord] != word) {
      return true;
    }
  }
  return false;
}

__attribute__((no_sanitize_address)) void RestoreDataBytes(uint8_t* at, const uint8_t* original,
                                                           size_t size, DataRange unlisted,
                                                           std::vector<size_t>& changed) {
  // Offsets from an earlier call are dropped, so the list describes this pass alone, in ascending
  // order.
  changed.clear();
  auto* words = reinterpret_cast<volatile uint64_t*>(at);
  for (size_t offset = 0; offset < size; offset += kWord) {
    // The original is ordinary memory: its copy may be checked by a sanitizer.
    uint64_t word;
    std::memcpy(&word, original + offset, kWord);
    const uint64_t differs = words[offset / kWord] ^ word;
    if (differs != 0) [[unlikely]] {
      RestoreWord(&words[offset / kWord], word, differs, offset, size, unlisted, changed);
    }
  }
}

} // namespace sim
