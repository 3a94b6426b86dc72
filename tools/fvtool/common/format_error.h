// The error every reader of fvtool throws for malformed input: the message says what is wrong and
// where; the command line prefixes the file it read.
#pragma once

#include <stdexcept>

namespace fvtool {

struct FormatError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

} // namespace fvtool
