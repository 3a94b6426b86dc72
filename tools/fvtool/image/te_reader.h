// Reads a TE image: the TE header and the section table after it.
#pragma once

#include "tools/fvtool/image/executable_image.h"

namespace fvtool {

// Throws FormatError for anything that is not a well-formed TE image.
ExecutableImage ReadTe(ByteView file);

} // namespace fvtool
