/*
 * Builds TPM 2.0 commands byte by byte in big-endian order, sends them through the TPM client and
 * prints or checks the answers. For the PCR report it first asks which banks are active, then
 * reads each named bank in groups of 8 PCRs. All exchanges share one static response buffer, so
 * whatever points into a response must be used before the next command is sent.
 */
#include "platforms/qemu/tpm/platform_tpm_commands.h"

#include "pi/tpm_algorithms.h"
#include "platforms/qemu/debug_console.h"
#include "platforms/qemu/tpm/tpm_client.h"
#include "platforms/qemu/tpm/tpm_responses.h"

namespace qemu {
namespace {

constexpr uint16_t TPM_ST_NO_SESSIONS = 0x8001;
constexpr uint32_t TPM_CC_Shutdown = 0x00000145;
constexpr uint32_t TPM_CC_PCR_Read = 0x0000017E;
constexpr uint32_t TPM_CC_GetCapability = 0x0000017A;
constexpr uint32_t TPM_CAP_PCRS = 0x00000005;
constexpr uint16_t TPM_SU_STATE = 0x0001;
constexpr uint32_t PcrSelectBytes = 3;
constexpr uint32_t HeaderSize = 10;

// Appends do not check for space: the longest command built here, TPM2_GetCapability, takes 22 of
// the 64 bytes, and a longer one may need a larger array.
class Writer {
public:
  void U8(uint8_t v) { bytes_[length_++] = v; }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v >> 8));
    U8(static_cast<uint8_t>(v));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v >> 16));
    U16(static_cast<uint16_t>(v));
  }
  // Starts a command: tag, a size patched by Finish, the command code.
  void Begin(uint32_t code) {
    U16(TPM_ST_NO_SESSIONS);
    U32(0);
    U32(code);
  }
  uint32_t Finish() {
    // The size field sits after the 2-byte tag, so the write position moves back to 2, U32
    // overwrites the placeholder zero, and the position is restored.
    uint32_t length = length_;
    length_ = 2;
    U32(length);
    length_ = length;
    return length;
  }
  const uint8_t* Bytes() const { return bytes_; }

private:
  uint8_t bytes_[64] = {};
  uint32_t length_ = 0;
};

// Overwritten by each Exchange; the body pointers and the digests read from them point in here.
constinit uint8_t response[4096]{};

// Sends the command; true when the TPM answered TPM_RC_SUCCESS, with the response after its
// header in body.
bool Exchange(Writer& command, const uint8_t*& body, uint32_t& bodySize) {
  uint32_t length = command.Finish();
  uint32_t size = ExecuteTpmCommand(command.Bytes(), length, response, sizeof(response));
  // Covers the client's 0 for a failed exchange, which has already printed its own message, and
  // keeps the response code below from being read out of stale bytes.
  if (size < HeaderSize) {
    return false;
  }
  uint32_t code = (uint32_t{response[6]} << 24) | (uint32_t{response[7]} << 16) |
                  (uint32_t{response[8]} << 8) | response[9];
  if (code != 0) {
    console::Text("qemurom: TPM command ");
    // Bytes 8 and 9 are the low half of the command code, for example 17E for TPM2_PCR_Read.
    console::Hex((command.Bytes()[8] << 8) | command.Bytes()[9]);
    console::Text(" answered ");
    console::Hex(code);
    console::Char('\n');
    return false;
  }
  body = response + HeaderSize;
  bodySize = size - HeaderSize;
  return true;
}

void Malformed(const char* command) {
  console::Text("qemurom: malformed ");
  console::Text(command);
  console::Text(" response\n");
}

// The algorithms of the banks with at least one PCR selected.
uint32_t ActiveBanks(uint16_t (&banks)[MaxReportedBanks]) {
  // Asks for one capability entry starting at property 0. The algorithm identifiers are copied
  // into banks, so they survive the later commands that reuse the response buffer.
  Writer command;
  command.Begin(TPM_CC_GetCapability);
  command.U32(TPM_CAP_PCRS);
  command.U32(0);
  command.U32(1);
  const uint8_t* body;
  uint32_t size, count;
  if (!Exchange(command, body, size)) {
    return 0;
  }
  if (!ReadActiveBanks(body, size, banks, count)) {
    Malformed("TPM2_GetCapability");
    return 0;
  }
  return count;
}

const char* BankName(uint16_t algorithm) {
  for (const auto& row : pi::HashAlgorithms) {
    if (row.AlgorithmId == algorithm) {
      return row.ReportName;
    }
  }
  return nullptr;
}

// Reads the PCRs of one selection byte (8 PCRs) of a bank and prints them.
void PrintPcrGroup(uint16_t algorithm, const char* name, uint32_t group) {
  Writer command;
  command.Begin(TPM_CC_PCR_Read);
  command.U32(1);
  command.U16(algorithm);
  command.U8(PcrSelectBytes);
  // Group 1 sends the selection bytes 00 FF 00, which asks for PCRs 8 to 15. One group per command
  // matches the 8 entries of values.
  for (uint32_t b = 0; b < PcrSelectBytes; ++b) {
    command.U8(b == group ? 0xFF : 0x00);
  }
  const uint8_t* body;
  uint32_t size, count;
  PcrValue values[PcrsPerRead];
  if (!Exchange(command, body, size)) {
    return;
  }
  if (!ReadPcrValues(body, size, algorithm, values, count)) {
    Malformed("TPM2_PCR_Read");
    return;
  }
  // The digests still lie in the response buffer, so they are printed before the next group is
  // read.
  for (uint32_t i = 0; i < count; ++i) {
    console::Text("mb: pcr ");
    console::Text(name);
    console::Char(' ');
    console::Dec(values[i].Pcr);
    console::Char(' ');
    console::HexBytes(values[i].Digest, values[i].Size);
    console::Char('\n');
  }
}

} // namespace

void PrintPcrValues() {
  if (DetectTpmInterface() == TpmInterface::Absent) {
    return;
  }
  uint16_t banks[MaxReportedBanks];
  uint32_t count = ActiveBanks(banks);
  for (uint32_t i = 0; i < count; ++i) {
    const char* name = BankName(banks[i]);
    // A bank whose algorithm has no row in the table is left out of the report without a message.
    if (name == nullptr) {
      continue;
    }
    for (uint32_t group = 0; group < PcrSelectBytes; ++group) {
      PrintPcrGroup(banks[i], name, group);
    }
  }
}

bool ShutdownTpmState() {
  Writer command;
  command.Begin(TPM_CC_Shutdown);
  command.U16(TPM_SU_STATE);
  const uint8_t* body;
  uint32_t size;
  return Exchange(command, body, size);
}

} // namespace qemu
