// The error every reader of fvtool throws for malformed input: the message says what is wrong and
// where; the command line prefixes the file it read. The format readers' errors become one here.
#pragma once

#include <stdexcept>

#include "formats/error.h"

namespace fvtool {

struct FormatError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "at offset 0x1C: what" for an error of a format reader.
FormatError FromFormats(const formats::Error& error);

// Throws the reader's error, if any.
inline void Check(const formats::Error& error) {
  if (error) {
    throw FromFormats(error);
  }
}

// The reader's value, or throws its error.
template <typename T> T Take(const formats::Result<T>& result) {
  Check(result.Failure());
  return result.Value();
}

} // namespace fvtool
