// The HOBs of a HOB list's bytes as a platform dumped them: walked by each HobLength from the
// PHIT at offset 0 to the end-of-list HOB, every header and length checked against the bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/board/boot_result.h"

namespace mbsim {

// The HOBs up to and including the end-of-list HOB; bytes after it are not examined. Throws
// HobDumpError whose message begins with where and names the offset of the faulty HOB.
std::vector<sim::HobRecord> WalkHobList(std::span<const uint8_t> bytes, const std::string& where);

} // namespace mbsim
