#include "tools/mbsim/dump/hob_dump_writer.h"

#include <cstdio>
#include <cstring>

#include "pi/config_tokens.h"
#include "pi/hob.h"
#include "sim/board/token_values.h"
#include "tools/mbsim/dump/hob_dump.h"

namespace mbsim {

namespace {

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof(text), "%llx", static_cast<unsigned long long>(value));
  return text;
}

std::string HexBytes(const uint8_t* bytes, size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

// The list's bytes as the board built them: each HOB's header, its Name for a GUID HOB, its data.
std::vector<uint8_t> HobListBytes(const std::vector<sim::HobRecord>& hobs) {
  std::vector<uint8_t> bytes;
  for (const sim::HobRecord& hob : hobs) {
    const size_t header =
        hob.name ? sizeof(pi::EFI_HOB_GUID_TYPE) : sizeof(pi::EFI_HOB_GENERIC_HEADER);
    const pi::EFI_HOB_GENERIC_HEADER generic{hob.type,
                                             static_cast<uint16_t>(header + hob.data.size()), 0};
    const auto* raw = reinterpret_cast<const uint8_t*>(&generic);
    bytes.insert(bytes.end(), raw, raw + sizeof(generic));
    if (hob.name) {
      const auto* name = reinterpret_cast<const uint8_t*>(&*hob.name);
      bytes.insert(bytes.end(), name, name + sizeof(pi::Guid));
    }
    bytes.insert(bytes.end(), hob.data.begin(), hob.data.end());
  }
  return bytes;
}

// The PHIT's EfiEndOfHobList less the offset of the end-of-list HOB; 0 without a PHIT.
uint64_t HobListAddress(const std::vector<sim::HobRecord>& hobs, size_t list_bytes) {
  if (hobs.empty() || hobs.front().type != pi::EFI_HOB_TYPE_HANDOFF ||
      hobs.front().data.size() + sizeof(pi::EFI_HOB_GENERIC_HEADER) <
          sizeof(pi::EFI_HOB_HANDOFF_INFO_TABLE)) {
    return 0;
  }
  pi::PhysicalAddress end = 0;
  std::memcpy(&end,
              hobs.front().data.data() + offsetof(pi::EFI_HOB_HANDOFF_INFO_TABLE, EfiEndOfHobList) -
                  sizeof(pi::EFI_HOB_GENERIC_HEADER),
              sizeof(end));
  return end - (list_bytes - sizeof(pi::EFI_HOB_GENERIC_HEADER));
}

// Every token the platform holds, as the QEMU ROM prints them: the numeric ones, then
// TpmDeviceInstance's GUID bytes when the store has it.
void WriteTokens(std::ostream& out, const sim::TokenValues& t) {
  for (const pi::tokens::ConfigToken& token : pi::tokens::AllTokens) {
    if (token.Width != pi::tokens::TokenWidth::GuidPointer) {
      out << "mb: token " << token.Number << " " << Hex(sim::NumericToken(t, token)) << "\n";
    }
  }
  if (t.tpm_device_instance) {
    out << "mb: token " << pi::tokens::TpmDeviceInstance.Number << " "
        << HexBytes(reinterpret_cast<const uint8_t*>(&*t.tpm_device_instance), sizeof(pi::Guid))
        << "\n";
  }
}

void WriteHobList(std::ostream& out, const std::vector<sim::HobRecord>& hobs) {
  constexpr size_t kBytesPerLine = 32;
  const std::vector<uint8_t> bytes = HobListBytes(hobs);
  out << "mb: hoblist " << Hex(HobListAddress(hobs, bytes.size())) << " " << bytes.size() << "\n";
  for (size_t offset = 0; offset < bytes.size(); offset += kBytesPerLine) {
    out << "mb: hob " << Hex(offset) << " "
        << HexBytes(bytes.data() + offset, std::min(kBytesPerLine, bytes.size() - offset)) << "\n";
  }
}

void WritePcrs(std::ostream& out, const eventlog::PcrValues& pcrs) {
  for (const auto& [algorithm, values] : pcrs) {
    const pi::HashAlgorithm* row = pi::FindAlgorithmById(algorithm);
    if (!row) {
      continue; // the format names only the banks of the algorithm table
    }
    for (const auto& [index, value] : values) {
      out << "mb: pcr " << row->ReportName << " " << index << " "
          << HexBytes(value.data(), value.size()) << "\n";
    }
  }
}

} // namespace

void WriteHobDump(std::ostream& out, const Simulation& simulation) {
  const std::vector<sim::BootResult>& boots = simulation.run.boots;
  for (size_t i = 0; i < boots.size(); ++i) {
    const sim::BootResult& boot = boots[i];
    const bool last = i + 1 == boots.size();
    out << "mb: boot " << boot.boot + 1 << " bootmode "
        << Hex(boot.kind == sim::BootKind::S3Resume ? pi::BOOT_ON_S3_RESUME
                                                    : pi::BOOT_WITH_FULL_CONFIGURATION)
        << "\n";
    for (const sim::DispatchRecord& dispatch : boot.dispatches) {
      if (dispatch.status) { // a dispatch that reset the platform never returned
        out << "mb: dispatch " << kModuleUiName << " "
            << (dispatch.pass == sim::DispatchPass::InPlace ? "inplace" : "memory") << " status "
            << Hex(StatusToDump(*dispatch.status)) << " stack 0\n";
      }
    }
    for (const sim::StatusCodeRecord& code : boot.status_codes) {
      out << "mb: statuscode type " << Hex(code.type) << " value " << Hex(code.value)
          << " instance " << Hex(code.instance) << "\n";
    }
    WriteTokens(out, boot.tokens);
    WriteHobList(out, boot.hobs);
    if (last) {
      WritePcrs(out, simulation.tpm);
    }
    if (!boot.ended_by_reset || last) {
      out << "mb: end 0\n";
    }
  }
}

} // namespace mbsim
