/*
 * Writes text or bytes to a file; the byte overload passes a view of its vector to the text one,
 * without copying.
 */
#include "tools/mbsim/commands/output_file.h"

#include <fstream>

#include "tools/mbsim/error/error.h"

namespace mbsim {

void WriteOutputFile(const std::string& path, const std::vector<uint8_t>& bytes, const char* what) {
  WriteOutputFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                  what);
}

void WriteOutputFile(const std::string& path, std::string_view text, const char* what) {
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing flushes the buffer, so a late failure such as a full disk is caught below.
  out.close();
  if (!out) {
    throw FileError(path, std::string("cannot write the ") + what);
  }
}

} // namespace mbsim
