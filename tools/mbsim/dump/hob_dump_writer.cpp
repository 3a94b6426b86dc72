/*
 * Prints boots as the "mb: " lines that the dump reader parses: for each boot its boot line,
 * dispatches, status codes, tokens, HOB list, PCR values and end line, in that order. The order
 * matters where the reader depends on it: the boot line opens the record, the hoblist line comes
 * before its bytes, and the end line closes the boot to further lines.
 */
#include "tools/mbsim/dump/hob_dump_writer.h"

#include <algorithm>
#include <cstdio>

#include "pi/config_tokens.h"
#include "pi/tpm_algorithms.h"
#include "tools/mbsim/dump/hob_list_layout.h"

namespace mbsim {

namespace {

constexpr size_t kBytesPerLine = 32;

// Lower-case digits with no prefix or padding, as the reader's number fields take no 0x. A 64-bit
// value has at most 16 digits, which fit text.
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

// The numeric tokens, then TpmDeviceInstance's GUID bytes, as the QEMU ROM prints them.
void WriteTokens(std::ostream& out, const DumpedBoot& boot) {
  for (const auto& [number, value] : boot.tokens) {
    out << "mb: token " << number << " " << Hex(value) << "\n";
  }
  if (boot.tpm_device_instance) {
    out << "mb: token " << pi::tokens::TpmDeviceInstance.Number << " "
        << HexBytes(reinterpret_cast<const uint8_t*>(&*boot.tpm_device_instance), sizeof(pi::Guid))
        << "\n";
  }
}

void WriteHobList(std::ostream& out, const DumpHobList& list) {
  // The bytes are laid out anew from the HOB records, and the line declares their number, not
  // list.length, so that it agrees with the hob lines below.
  const std::vector<uint8_t> bytes = HobListBytes(list.hobs);
  out << "mb: hoblist " << Hex(list.address) << " " << bytes.size() << "\n";
  // 72 bytes give three lines, at offsets 0, 20 and 40 in hexadecimal, with 32, 32 and 8 bytes.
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

void WriteHobDump(std::ostream& out, const std::vector<DumpedBoot>& boots) {
  for (const DumpedBoot& boot : boots) {
    out << "mb: boot " << boot.number << " bootmode " << Hex(boot.boot_mode) << "\n";
    for (const DumpDispatch& dispatch : boot.dispatches) {
      out << "mb: dispatch " << dispatch.module << " "
          << (dispatch.pass == sim::DispatchPass::InPlace ? "inplace" : "memory") << " status "
          << Hex(StatusToDump(dispatch.status)) << " stack " << dispatch.stack_bytes << "\n";
    }
    for (const DumpStatusCode& code : boot.status_codes) {
      out << "mb: statuscode type " << Hex(code.type) << " value " << Hex(code.value)
          << " instance " << Hex(code.instance) << "\n";
    }
    WriteTokens(out, boot);
    if (boot.hob_list) {
      WriteHobList(out, *boot.hob_list);
    }
    WritePcrs(out, boot.pcrs);
    // A boot cut short by a reset gets no end line; the reader takes that only when another boot
    // follows.
    if (boot.end_code) {
      out << "mb: end " << Hex(*boot.end_code) << "\n";
    }
  }
}

} // namespace mbsim
