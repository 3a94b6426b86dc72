// FFS files and volumes built from the test image, and the repair of checksums after a test
// changed a field, so that a reader gets past the checksums to the fault the test put there.
#pragma once

#include <cstdint>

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

// A RAW file of `size` data bytes.
Bytes MakeRawFile(const pi::Guid& name, uint32_t size);

// Recomputes the header checksum of the file whose header is at `offset`.
void RepairHeaderChecksum(Bytes& bytes, uint64_t offset);
// Recomputes both checksums of the file whose header is at `offset` (only the header's when its
// size leaves no data within `bytes`).
void RepairFileChecksums(Bytes& bytes, uint64_t offset);
// Recomputes the volume header checksum.
void RepairVolumeChecksum(Bytes& volume);

} // namespace fvtool::test
