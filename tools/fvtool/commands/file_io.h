// Files of the command line: reading and writing whole files, and naming the file in every error
// its contents cause.
#pragma once

#include <stdexcept>
#include <string>

#include "tools/fvtool/common/bytes.h"

namespace fvtool {

// An error for the user: the message starts with the file it concerns.
struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

Bytes ReadBinaryFile(const std::string& path);
void WriteBinaryFile(const std::string& path, ByteView bytes);

// Runs `work` on what was read from `path`; a FormatError becomes "PATH: what".
template <typename Work> auto ForFile(const std::string& path, Work&& work) {
  try {
    return work();
  } catch (const FormatError& error) {
    throw ToolError(path + ": " + error.what());
  }
}

} // namespace fvtool
