// The module's FFS contents around a test image, and the names of the other files the volume
// tests put beside it.
#pragma once

#include "pi/base.h"
#include "tools/fvtool/common/bytes.h"
#include "tools/fvtool/ffs/peim_file.h"

namespace fvtool::test {

inline constexpr pi::Guid SecondPeim{
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
inline constexpr pi::Guid RawFileName{
    0x99999999, 0x8888, 0x7777, {0x66, 0x66, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

// The module's contents around `image`: its name, both configuration PPIs, 32-byte alignment.
PeimFileContents ModuleContents(const Bytes& image);

} // namespace fvtool::test
