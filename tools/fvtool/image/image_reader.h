// Reads either image form, chosen by its signature.
#pragma once

#include "tools/fvtool/image/executable_image.h"

namespace fvtool {

ExecutableImage ReadImage(ByteView file);

} // namespace fvtool
