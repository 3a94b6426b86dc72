// Facts that the reports of mbsim's commands tell alike.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/board/boot_result.h"
#include "sim/eventlog/replay.h"
#include "sim/eventlog/tpm_comparison.h"
#include "tools/mbsim/replay/bank_list.h"

namespace mbsim {

std::string PassName(sim::DispatchPass pass); // "in place", "memory"
std::string BootModeName(sim::BootKind kind); // "normal", "s3_resume"
// "normal", "s3_resume", or "boot mode 0x20" for another EFI_BOOT_MODE.
std::string BootModeName(pi::BootMode mode);
// The name of a HOB the boot left: a GUID HOB's name, or its HOB type.
std::string HobName(const sim::HobRecord& hob);
// The HOBs' names in order of first appearance, with their counts; the end of the list left out.
std::string HobSummary(const std::vector<sim::HobRecord>& hobs);
// One summary per HashRegistryHob record (the data of each); none without a record.
std::optional<std::string> RegistrySummary(const std::vector<std::vector<uint8_t>>& records);
// Each compared PCR: the TPM's value, and the replay's beside it ("same" when equal); then each
// bank of the verdict that only the TPM or only the log has.
void PrintPcrComparison(std::ostream& out, const eventlog::PcrValues& replayed,
                        const eventlog::PcrValues& tpm, const eventlog::ReplayVerdict& verdict);

} // namespace mbsim
