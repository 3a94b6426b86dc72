// Makes the TE form of a PE32 image: the TE header in place of everything before the section
// table; the section table, the sections, every RVA and ImageBase stay as they are.
#pragma once

#include "tools/fvtool/common/bytes.h"

namespace fvtool {

Bytes MakeTe(ByteView pe32);

} // namespace fvtool
