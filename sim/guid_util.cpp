/*
 * Compares GUIDs byte for byte and prints them as upper-case hexadecimal text.
 */
#include "sim/guid_util.h"

#include <cstdio>
#include <cstring>

bool operator==(const EFI_GUID& a, const EFI_GUID& b) { return std::memcmp(&a, &b, 16) == 0; }

namespace sim {

std::string GuidToString(const EFI_GUID& g) {
  // The text takes 36 characters plus a terminator, so it is never cut.
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1,
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

} // namespace sim
