#include "tools/mbsim/report/report_common.h"

#include <algorithm>
#include <cstring>
#include <iomanip>

#include "pi/hash_registry.h"
#include "sim/eventlog/algorithms.h"
#include "sim/eventlog/decode.h"
#include "tools/mbsim/report/names.h"

namespace mbsim {

std::string PassName(sim::DispatchPass pass) {
  return pass == sim::DispatchPass::InPlace ? "in place" : "memory";
}

std::string BootModeName(sim::BootKind kind) {
  return kind == sim::BootKind::Normal ? "normal" : "s3_resume";
}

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

std::optional<std::string> RegistrySummary(const std::vector<std::vector<uint8_t>>& records) {
  if (records.empty()) {
    return std::nullopt;
  }
  std::string text;
  for (const std::vector<uint8_t>& data : records) {
    pi::HashRegistryRecord record{};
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

std::string BankList(uint32_t mask) {
  std::string text;
  for (const eventlog::AlgorithmSize& bank : eventlog::AlgorithmsOfBankMask(mask)) {
    text += (text.empty() ? "" : " ") + eventlog::AlgorithmName(bank.id);
  }
  return text.empty() ? "none" : text;
}

void PrintPcrComparison(std::ostream& out, const eventlog::PcrValues& replayed,
                        const eventlog::PcrValues& tpm) {
  if (replayed.empty()) {
    out << "  no event extended a PCR\n";
  }
  for (const auto& [algorithm, pcrs] : replayed) {
    for (const auto& [index, value] : pcrs) {
      const auto bank = tpm.find(algorithm);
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
}

std::string VerdictText(const eventlog::ReplayVerdict& verdict) {
  if (verdict.matches) {
    return " matches";
  }
  std::string text;
  for (const std::string& malformation : verdict.malformations) {
    text += " malformed log: " + malformation + ";";
  }
  if (!verdict.mismatches.empty()) {
    text += " " + std::to_string(verdict.mismatches.size()) + " mismatches:";
    for (const eventlog::PcrMismatch& m : verdict.mismatches) {
      text += " " + eventlog::AlgorithmName(m.algorithm) + " PCR " + std::to_string(m.pcr) + ";";
    }
  }
  if (!text.empty()) {
    text.pop_back();
  }
  return text;
}

} // namespace mbsim
