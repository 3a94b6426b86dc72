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
// Puts back every byte of at[0, size) that differs from original, listing its offset in changed
// (which is cleared first).
void RestoreDataBytes(uint8_t* at, const uint8_t* original, size_t size,
                      std::vector<size_t>& changed);

} // namespace sim
