/*
 * Parses a PCR listing line by line into a map from bank to PCR to value. A heading selects the
 * current bank and its algorithm, and the PCR lines below it are stored there and measured against
 * that algorithm's digest size. The first line that does not fit throws with its number, so no
 * partial result is returned. The same parser serves tpm2_pcrread's output and the last section of
 * tpm2_eventlog's listing.
 */
#include "tools/verifier/pcrread_text.h"

#include <charconv>
#include <optional>

#include "pi/tpm_algorithms.h"

namespace verifier {

namespace {

// Strips "\r" too, so CRLF text parses the same. Blank text gives an empty view, handled first
// because the length below needs a character to end on.
std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The match is exact, including case. The pointer refers to an entry of the algorithm table, so it
// can be kept from line to line.
const pi::HashAlgorithm* AlgorithmNamed(std::string_view name) {
  for (const pi::HashAlgorithm& algorithm : pi::HashAlgorithms) {
    if (name == algorithm.ReportName) {
      return &algorithm;
    }
  }
  return nullptr;
}

// Reads "0x3D45" as the bytes 0x3D and 0x45. A bare "0x" gives an empty value, not a failure; the
// caller's size check turns it away.
std::optional<std::vector<uint8_t>> HexValue(std::string_view text) {
  if (text.size() < 2 || text.substr(0, 2) != "0x" || text.size() % 2 != 0) {
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  for (size_t i = 2; i < text.size(); i += 2) {
    uint8_t byte = 0;
    const auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
    // from_chars stops quietly at a bad second digit: "3g" parses as 3 with end one short, so both
    // conditions are needed.
    if (error != std::errc() || end != text.data() + i + 2) {
      return std::nullopt;
    }
    bytes.push_back(byte);
  }
  return bytes;
}

} // namespace

PcrTextError::PcrTextError(size_t line, std::string problem)
    : line_(line), problem_(std::move(problem)) {}

PcrBanks ReadPcrText(std::string_view text) {
  PcrBanks banks;
  // Points into banks; a std::map does not move its elements on insertion, so it stays valid. It
  // is set together with algorithm, so the test for a bank before the first value covers both.
  std::map<uint32_t, std::vector<uint8_t>>* bank = nullptr;
  const pi::HashAlgorithm* algorithm = nullptr;
  size_t number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = Trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Blank lines are counted too, so errors give the line of the text.
    ++number;
    if (line.empty()) {
      continue;
    }
    // A PCR line ends in its value, so a final colon marks a heading. "0 :" without a value is
    // therefore reported as an unknown algorithm.
    if (line.back() == ':') {
      const std::string_view name = line.substr(0, line.size() - 1);
      algorithm = AlgorithmNamed(name);
      if (algorithm == nullptr) {
        throw PcrTextError(number, "names no hash algorithm: \"" + std::string(name) + "\"");
      }
      if (banks.contains(algorithm->AlgorithmId)) {
        throw PcrTextError(number, "names the bank " + std::string(name) + " again");
      }
      bank = &banks[algorithm->AlgorithmId];
      continue;
    }
    // tpm2_pcrread aligns the colon: "9 : 0x..", "10: 0x..".
    const size_t colon = line.find(':');
    uint32_t pcr = 0;
    const std::string_view index =
        Trimmed(colon == std::string_view::npos ? line : line.substr(0, colon));
    const auto [index_end, error] = std::from_chars(index.data(), index.data() + index.size(), pcr);
    // The whole index must be a number that fits 32 bits; "1x" stops early and a larger number
    // sets error.
    if (colon == std::string_view::npos || error != std::errc() ||
        index_end != index.data() + index.size()) {
      throw PcrTextError(number, "is neither a bank (\"sha256:\") nor a PCR (\"0 : 0x...\")");
    }
    if (bank == nullptr) {
      throw PcrTextError(number, "gives a PCR before any bank");
    }
    const std::optional<std::vector<uint8_t>> value = HexValue(Trimmed(line.substr(colon + 1)));
    if (!value || value->size() != algorithm->DigestSize) {
      throw PcrTextError(number, "is not a " + std::string(algorithm->ReportName) +
                                     " value (0x and " + std::to_string(algorithm->DigestSize * 2) +
                                     " hex digits)");
    }
    // emplace keeps the first value and reports the clash.
    if (!bank->emplace(pcr, *value).second) {
      throw PcrTextError(number, "gives PCR " + std::to_string(pcr) + " again");
    }
  }
  // Done at the end, not at each heading, so that a second heading for an empty bank is still
  // found as a repeat.
  std::erase_if(banks, [](const auto& entry) { return entry.second.empty(); });
  return banks;
}

} // namespace verifier
