// The PCR values as tpm2_pcrread prints them: a line "  sha256:" opens a bank, each line
// "    0 : 0x3D45..." (or "   10: 0x..") gives a PCR of it. A bank without lines is one the TPM has
// not allocated.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace verifier {

// Algorithm id -> PCR index -> value, for the allocated banks.
using PcrBanks = std::map<uint16_t, std::map<uint32_t, std::vector<uint8_t>>>;

// Throws PcrTextError naming the line (from 1) of the first line that is neither, a bank named
// twice, a PCR given twice, or a value whose size is not its bank's digest size.
PcrBanks ReadPcrText(std::string_view text);

class PcrTextError : public std::exception {
public:
  PcrTextError(size_t line, std::string problem);
  const char* what() const noexcept override { return problem_.c_str(); }
  size_t line() const { return line_; }

private:
  size_t line_;
  std::string problem_;
};

} // namespace verifier
