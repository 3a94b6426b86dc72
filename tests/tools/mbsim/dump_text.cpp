/*
 * Builds the text dump that the tests feed to mbsim, working up from raw bytes. HobListBytes wraps
 * whole HOBs, such as those GuidHob makes, between a first and a last HOB; HobLines turns the
 * resulting bytes into hex text, and Boot frames that text with its start and end lines. Lines and
 * WriteLines split a dump into lines and write it to a file.
 */
#include "tests/tools/mbsim/dump_text.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "pi/tpm_algorithms.h"

namespace mbsim_test {

namespace {

// Type and length go in low byte first, then four zero bytes, 8 in all. The length counts this
// header too.
void AppendHeader(std::vector<uint8_t>& bytes, uint16_t type, uint16_t length) {
  bytes.insert(bytes.end(),
               {static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8),
                static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), 0, 0, 0, 0});
}

void Append32(std::vector<uint8_t>& bytes, uint32_t value) {
  const auto* raw = reinterpret_cast<const uint8_t*>(&value);
  bytes.insert(bytes.end(), raw, raw + sizeof(value));
}

} // namespace

std::vector<uint8_t> AgileRecord(uint32_t pcr, uint32_t type, uint8_t fill) {
  std::vector<uint8_t> record;
  Append32(record, pcr);
  Append32(record, type);
  Append32(record, 1);
  record.insert(record.end(), {static_cast<uint8_t>(pi::TPM_ALG_SHA256), 0});
  record.insert(record.end(), 32, fill);
  Append32(record, 4);
  Append32(record, 1);
  return record;
}

std::vector<uint8_t> HobListBytes(const std::vector<std::vector<uint8_t>>& hobs) {
  std::vector<uint8_t> bytes;
  AppendHeader(bytes, 0x0001, 56);
  // Zero-fills the rest of the first HOB, so its fields after the header are all 0.
  bytes.resize(56);
  for (const std::vector<uint8_t>& hob : hobs) {
    bytes.insert(bytes.end(), hob.begin(), hob.end());
  }
  AppendHeader(bytes, 0xFFFF, 8);
  return bytes;
}

std::vector<uint8_t> GuidHob(const pi::Guid& name, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> bytes;
  AppendHeader(bytes, 0x0004, static_cast<uint16_t>(24 + data.size()));
  const auto* raw = reinterpret_cast<const uint8_t*>(&name);
  bytes.insert(bytes.end(), raw, raw + sizeof(name));
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

std::string HobLines(const std::vector<uint8_t>& list) {
  std::string text = "mb: hoblist 100000 " + std::to_string(list.size()) + "\n";
  // The offset is printed in hex: the 64 bytes of an empty list give lines at 0 and 20.
  for (size_t offset = 0; offset < list.size(); offset += 32) {
    char line[32];
    std::snprintf(line, sizeof(line), "mb: hob %zx ", offset);
    text += line;
    for (size_t i = offset; i < list.size() && i < offset + 32; ++i) {
      char pair[3];
      std::snprintf(pair, sizeof(pair), "%02x", list[i]);
      text += pair;
    }
    text += "\n";
  }
  return text;
}

// Each of the given lines must end in a newline, since the HOB lines follow directly.
std::string Boot(unsigned number, const std::string& lines) {
  return "mb: boot " + std::to_string(number) + " bootmode 0\n" + lines + HobLines(HobListBytes()) +
         "mb: end 0\n";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

void WriteLines(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  std::ofstream out(path);
  for (const std::string& line : lines) {
    out << line << "\n";
  }
}

} // namespace mbsim_test
