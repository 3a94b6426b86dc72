// Writing the files a command was asked for: an error names the file and what it was to hold.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mbsim {

// Throws an mbsim::Error ("FILE: cannot write the JSON report") when the file cannot be written.
void WriteOutputFile(const std::string& path, const std::vector<uint8_t>& bytes, const char* what);
void WriteOutputFile(const std::string& path, std::string_view text, const char* what);

} // namespace mbsim
