// Byte copies of a module's writable data. A sanitizer may place redzones between the variables
// of the data section; these copies run uninstrumented so that the redzones are carried over
// untouched instead of being reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

std::vector<uint8_t> ReadDataBytes(const uint8_t* begin, const uint8_t* end);
void WriteDataBytes(uint8_t* at, const std::vector<uint8_t>& bytes);

// The offsets [begin, end) of a data range.
struct DataRange {
  size_t begin;
  size_t end;
};

// Puts back every byte of at[0, size) that differs from original, listing its offset in changed
// (which is cleared first) unless it lies in unlisted. It runs at every hardware access of a long
// wait, so it works in 64-bit words: at starts a word, and both at and original extend to the end
// of size's last word, whose bytes past size are put back unlisted.
void RestoreDataBytes(uint8_t* at, const uint8_t* original, size_t size, DataRange unlisted,
                      std::vector<size_t>& changed);
// Whether any word of at[0, size) differs from original, with the same extent as RestoreDataBytes:
// the question of almost every hardware access, kept short.
bool DataWordsDiffer(const uint8_t* at, const uint8_t* original, size_t size);

} // namespace sim
