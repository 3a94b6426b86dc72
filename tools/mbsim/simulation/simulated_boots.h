// A simulated run's attempts as the dumped-boot records a platform would print for them, which
// the one report pipeline reads as it reads a real board's: straight from the attempts, with no
// dump text between.
#pragma once

#include <vector>

#include "sim/board/boot_result.h"
#include "tools/mbsim/dump/hob_dump.h"

namespace mbsim {

// One record per attempt: its scenario boot's number, boot mode, each dispatch that returned
// (MeasuredBootPei, stack 0: the simulator measures no stack), status codes, every token the
// board keeps, and its HOB list. An attempt that a reset ended has no end code unless it is the
// last. No record has PCR values: the pipeline has the last one read from the TPM.
std::vector<DumpedBoot> DumpedBoots(const std::vector<sim::BootResult>& attempts);

} // namespace mbsim
