#include "platforms/qemu/tpm/platform_tpm_commands.h"

#include "pi/tpm_algorithms.h"
#include "platforms/qemu/debug_console.h"
#include "platforms/qemu/tpm/tpm_client.h"

namespace qemu {
namespace {

constexpr uint16_t TPM_ST_NO_SESSIONS = 0x8001;
constexpr uint32_t TPM_CC_Shutdown = 0x00000145;
constexpr uint32_t TPM_CC_PCR_Read = 0x0000017E;
constexpr uint32_t TPM_CC_GetCapability = 0x0000017A;
constexpr uint32_t TPM_CAP_PCRS = 0x00000005;
constexpr uint16_t TPM_SU_STATE = 0x0001;
constexpr uint32_t PcrCount = 24;
constexpr uint32_t PcrSelectBytes = 3;
constexpr uint32_t MaxBanks = 8;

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

class Reader {
public:
  Reader(const uint8_t* bytes, uint32_t length) : bytes_(bytes), length_(length) {}
  bool U8(uint8_t& v) {
    if (at_ + 1 > length_) {
      return false;
    }
    v = bytes_[at_++];
    return true;
  }
  bool U16(uint16_t& v) {
    uint8_t a, b;
    if (!U8(a) || !U8(b)) {
      return false;
    }
    v = static_cast<uint16_t>((a << 8) | b);
    return true;
  }
  bool U32(uint32_t& v) {
    uint16_t a, b;
    if (!U16(a) || !U16(b)) {
      return false;
    }
    v = (uint32_t{a} << 16) | b;
    return true;
  }
  bool Skip(uint32_t n) {
    if (n > length_ - at_) {
      return false;
    }
    at_ += n;
    return true;
  }
  const uint8_t* Here() const { return bytes_ + at_; }

private:
  const uint8_t* bytes_;
  uint32_t length_;
  uint32_t at_ = 0;
};

constinit uint8_t response[4096]{};

// Sends the command and answers a reader past the response header, with ok false unless the
// response code is TPM_RC_SUCCESS.
Reader Exchange(Writer& command, bool& ok) {
  uint32_t length = command.Finish();
  uint32_t size = ExecuteTpmCommand(command.Bytes(), length, response, sizeof(response));
  Reader reader(response, size);
  uint16_t tag;
  uint32_t responseSize, code;
  ok = size != 0 && reader.U16(tag) && reader.U32(responseSize) && reader.U32(code) && code == 0;
  if (size != 0 && !ok) {
    console::Text("qemurom: TPM command ");
    console::Hex(command.Bytes()[9] | (command.Bytes()[8] << 8));
    console::Text(" answered ");
    console::Hex(code);
    console::Char('\n');
  }
  return reader;
}

// The algorithms of the banks with at least one PCR selected.
uint32_t ActiveBanks(uint16_t (&banks)[MaxBanks]) {
  Writer command;
  command.Begin(TPM_CC_GetCapability);
  command.U32(TPM_CAP_PCRS);
  command.U32(0);
  command.U32(1);
  bool ok;
  Reader r = Exchange(command, ok);
  uint8_t moreData;
  uint32_t capability, count;
  if (!ok || !r.U8(moreData) || !r.U32(capability) || !r.U32(count)) {
    return 0;
  }
  uint32_t active = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t algorithm;
    uint8_t selectSize;
    if (!r.U16(algorithm) || !r.U8(selectSize)) {
      return 0;
    }
    bool any = false;
    for (uint32_t b = 0; b < selectSize; ++b) {
      uint8_t bits;
      if (!r.U8(bits)) {
        return 0;
      }
      any = any || bits != 0;
    }
    if (any && active < MaxBanks) {
      banks[active++] = algorithm;
    }
  }
  return active;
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
  for (uint32_t b = 0; b < PcrSelectBytes; ++b) {
    command.U8(b == group ? 0xFF : 0x00);
  }
  bool ok;
  Reader r = Exchange(command, ok);
  uint32_t updateCounter, selections;
  if (!ok || !r.U32(updateCounter) || !r.U32(selections) || selections != 1) {
    return;
  }
  uint16_t selectedAlgorithm;
  uint8_t selectSize;
  uint8_t select[PcrSelectBytes] = {};
  if (!r.U16(selectedAlgorithm) || !r.U8(selectSize) || selectSize > PcrSelectBytes) {
    return;
  }
  for (uint32_t b = 0; b < selectSize; ++b) {
    r.U8(select[b]);
  }
  uint32_t digests;
  if (!r.U32(digests)) {
    return;
  }
  for (uint32_t pcr = 0; pcr < PcrCount && digests > 0; ++pcr) {
    if ((select[pcr / 8] & (1u << (pcr % 8))) == 0) {
      continue;
    }
    uint16_t size;
    if (!r.U16(size)) {
      return;
    }
    const uint8_t* digest = r.Here();
    if (!r.Skip(size)) {
      return;
    }
    console::Text("mb: pcr ");
    console::Text(name);
    console::Char(' ');
    console::Dec(pcr);
    console::Char(' ');
    console::HexBytes(digest, size);
    console::Char('\n');
    --digests;
  }
}

} // namespace

void PrintPcrValues() {
  if (DetectTpmInterface() == TpmInterface::Absent) {
    return;
  }
  uint16_t banks[MaxBanks];
  uint32_t count = ActiveBanks(banks);
  for (uint32_t i = 0; i < count; ++i) {
    const char* name = BankName(banks[i]);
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
  bool ok;
  Exchange(command, ok);
  return ok;
}

} // namespace qemu
