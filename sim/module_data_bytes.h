// Byte copies of a module's writable data. A sanitizer may place redzones between the variables
// of the data section; these copies run uninstrumented so that the redzones are carried over
// untouched instead of being reported.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

std::vector<uint8_t> ReadDataBytes(const uint8_t* begin, const uint8_t* end);
void WriteDataBytes(uint8_t* at, const std::vector<uint8_t>& bytes);

} // namespace sim
