/*
 * Turns what a boot left behind, such as its mode, HOBs and PCR values, into wording that the text
 * and JSON reports share. HobSummary counts HOBs under the names HobName gives, so both reports
 * call a HOB the same. Nothing here keeps state: callers pass in the records and get text back, or
 * have lines written to their stream.
 */
#include "tools/mbsim/report/report_common.h"

#include <algorithm>
#include <cstring>
#include <iomanip>

#include "pi/hash_registry.h"
#include "sim/eventlog/algorithms.h"
#include "sim/eventlog/decode.h"
#include "tools/mbsim/replay/bank_list.h"
#include "tools/mbsim/report/names.h"

namespace mbsim {

std::string PassName(sim::DispatchPass pass) {
  return pass == sim::DispatchPass::InPlace ? "in place" : "memory";
}

std::string BootModeName(sim::BootKind kind) {
  return kind == sim::BootKind::Normal ? "normal" : "s3_resume";
}

std::string BootModeName(pi::BootMode mode) {
  return mode == pi::BOOT_ON_S3_RESUME              ? "s3_resume"
         : mode == pi::BOOT_WITH_FULL_CONFIGURATION ? "normal"
                                                    : "boot mode " + HexNumber(mode);
}

// A name wins over the type, so the type is looked at just for a HOB without one.
std::string HobName(const sim::HobRecord& hob) {
  if (hob.name) {
    return GuidName(*hob.name);
  }
  switch (hob.type) {
  case 0x0001:
    return "PHIT";
  case 0x0002:
    return "memory allocation";
  case 0x0003:
    return "resource descriptor";
  default:
    return "HOB type " + Hex32(hob.type);
  }
}

std::string HobSummary(const std::vector<sim::HobRecord>& hobs) {
  // A vector of pairs, not a map, keeps the order of first appearance, at the cost of a linear
  // search per HOB. HOBs named A, B, A come out as "A x2, B".
  std::vector<std::pair<std::string, size_t>> counts;
  for (const sim::HobRecord& hob : hobs) {
    if (hob.type == 0xFFFF) {
      continue; // the end of the list
    }
    const std::string name = HobName(hob);
    auto it = std::find_if(counts.begin(), counts.end(),
                           [&](const auto& entry) { return entry.first == name; });
    if (it == counts.end()) {
      counts.emplace_back(name, 1);
    } else {
      ++it->second;
    }
  }
  std::string text;
  for (const auto& [name, count] : counts) {
    text += (text.empty() ? "" : ", ") + name + (count > 1 ? " x" + std::to_string(count) : "");
  }
  return text;
}

// No records give nullopt, not an empty text, so that PrintBoot can leave the whole line out.
std::optional<std::string> RegistrySummary(const std::vector<std::vector<uint8_t>>& records) {
  if (records.empty()) {
    return std::nullopt;
  }
  std::string text;
  for (const std::vector<uint8_t>& data : records) {
    pi::HashRegistryRecord record{};
    // The size is checked before the copy, so a short record is named and the ones after it are
    // still summed up. Bytes beyond the struct are ignored.
    if (data.size() < sizeof(record)) {
      text += (text.empty() ? "" : "; ") + std::string("a short record");
      continue;
    }
    std::memcpy(&record, data.data(), sizeof(record));
    text += (text.empty() ? "" : "; ") + std::to_string(record.InstanceCount) +
            " instances, banks " + BankList(record.RegisteredMask);
  }
  return text;
}

void PrintPcrComparison(std::ostream& out, const eventlog::PcrValues& replayed,
                        const eventlog::PcrValues& tpm, const eventlog::ReplayVerdict& verdict) {
  if (replayed.empty() && verdict.unlogged_banks.empty()) {
    out << "  no event extended a PCR\n";
  }
  // The replayed values drive this loop, so a PCR found only among the TPM's values gets no line
  // from it.
  for (const auto& [algorithm, pcrs] : replayed) {
    for (const auto& [index, value] : pcrs) {
      const auto bank = tpm.find(algorithm);
      // Stays null when the TPM's values lack the bank and also when they lack this PCR; either
      // way the line says "(not read)" and the replayed value is printed in full.
      const eventlog::Bytes* read = nullptr;
      if (bank != tpm.end()) {
        const auto it = bank->second.find(index);
        read = it == bank->second.end() ? nullptr : &it->second;
      }
      out << "  " << std::left << std::setw(8) << eventlog::AlgorithmName(algorithm) << std::right
          << std::setw(3) << index << "  TPM    "
          << (read ? eventlog::HexString(*read) : std::string("(not read)")) << "\n";
      out << "             replay "
          << (read && *read == value ? std::string("same") : eventlog::HexString(value)) << "\n";
    }
  }
  for (const eventlog::UnloggedBank& bank : verdict.unlogged_banks) {
    out << "  " << eventlog::DescribeUnloggedBank(bank) << ": the TPM has it allocated\n";
  }
  for (uint16_t algorithm : verdict.unallocated_banks) {
    out << "  " << eventlog::AlgorithmName(algorithm)
        << " bank of the log: the TPM has not allocated it, not compared\n";
  }
}

} // namespace mbsim
