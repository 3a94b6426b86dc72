// Facts that the reports of mbsim's commands tell alike.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/board/boot_result.h"
#include "sim/eventlog/replay.h"
#include "sim/eventlog/tpm_comparison.h"

namespace mbsim {

std::string PassName(sim::DispatchPass pass); // "in place", "memory"
std::string BootModeName(sim::BootKind kind); // "normal", "s3_resume"
// The name of a HOB the boot left: a GUID HOB's name, or its HOB type.
std::string HobName(const sim::HobRecord& hob);
// The HOBs' names in order of first appearance, with their counts; the end of the list left out.
std::string HobSummary(const std::vector<sim::HobRecord>& hobs);
// One summary per HashRegistryHob record (the data of each); none without a record.
std::optional<std::string> RegistrySummary(const std::vector<std::vector<uint8_t>>& records);
// "sha1 sha256", or "none".
std::string BankList(uint32_t mask);
// Each compared PCR: the TPM's value, and the replay's beside it ("same" when equal).
void PrintPcrComparison(std::ostream& out, const eventlog::PcrValues& replayed,
                        const eventlog::PcrValues& tpm);
// What follows "Replay:" for a verdict: " matches", or its malformations and mismatches.
std::string VerdictText(const eventlog::ReplayVerdict& verdict);

} // namespace mbsim
