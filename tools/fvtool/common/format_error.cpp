/*
 * Turns a format reader's error into the exception, its offset put first in hexadecimal.
 */
#include "tools/fvtool/common/format_error.h"

#include <string>

#include "tools/fvtool/common/bytes.h"

namespace fvtool {

FormatError FromFormats(const formats::Error& error) {
  return FormatError("at offset " + Hex(error.Offset) + ": " + error.What);
}

} // namespace fvtool
