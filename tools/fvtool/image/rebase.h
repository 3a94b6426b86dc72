// Rebasing an image laid out for execution in place (every section at its RVA in the file, all
// of its bytes present) to the address where its file will lie in flash, by its own base
// relocations, and the independent check of the result.
#pragma once

#include "tools/fvtool/common/bytes.h"

namespace fvtool {

// The image's bytes with ImageBase and every relocated address moved to the base it has when its
// first byte lies at `address`. Throws when the image cannot execute in place there, or its
// relocation sites overlap or hold an address outside the image.
Bytes RebaseInPlace(ByteView file, uint64_t address);

// Throws unless `rebased` is `original` rebased to `address`: ImageBase is the new base, every
// relocation site moved by exactly the shift once, each relocated address points into the image
// at its new base, and every other byte is unchanged.
void VerifyRebase(ByteView original, ByteView rebased, uint64_t address);

} // namespace fvtool
