// Dump text for the tests of mbsim hobs: the smallest HOB list (a PHIT and the end of the list)
// as hob lines, boots built around it, and a dump's lines to edit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pi/base.h"

namespace mbsim_test {

// The bytes of a HOB list: a 56-byte PHIT, then the HOBs given (whole, headers included), then
// the end-of-list HOB.
std::vector<uint8_t> HobListBytes(const std::vector<std::vector<uint8_t>>& hobs = {});
// A GUID HOB's bytes: header, the 16 bytes of name, data.
std::vector<uint8_t> GuidHob(const pi::Guid& name, const std::vector<uint8_t>& data);
// An EventLogAgileHob record of one SHA-256 digest whose bytes are all `fill`, and four bytes of
// event data.
std::vector<uint8_t> AgileRecord(uint32_t pcr, uint32_t type, uint8_t fill);
// "mb: hoblist 100000 <length>" and its hob lines, 32 bytes each.
std::string HobLines(const std::vector<uint8_t>& list);
// One whole boot: the boot line, the given lines, the smallest HOB list, the end line.
std::string Boot(unsigned number, const std::string& lines = "");

// A dump's lines, to be edited, and the lines written back as a dump file.
std::vector<std::string> Lines(const std::string& text);
void WriteLines(const std::filesystem::path& path, const std::vector<std::string>& lines);

} // namespace mbsim_test
