// One TPM2_PCR_Extend of four digests (SHA-1, SHA-256, SHA-384, SHA-512) into PCR 0, over the
// FIFO and the CRB device models with the simulator's default costs: how many register accesses
// the exchange makes and how long it takes in virtual time.
#include <cstdio>
#include <memory>
#include <vector>

#include "config_store.h"
#include "machine.h"
#include "pei_foundation.h"
#include "tpm/devices/crb_tpm.h"
#include "tpm/devices/fifo_tpm.h"
#include "tpm/transport/tpm_transport.h"

namespace {

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
}

// TPM2_PCR_Extend(PCR 0) with an empty password session and one digest per bank.
std::vector<uint8_t> PcrExtendFourDigests() {
  struct Bank {
    uint16_t algorithm;
    int size;
  };
  const Bank banks[] = {{0x0004, 20}, {0x000B, 32}, {0x000C, 48}, {0x000D, 64}};
  std::vector<uint8_t> command;
  PutBigEndian(command, 0x8002, 2);     // TPM_ST_SESSIONS
  PutBigEndian(command, 0, 4);          // commandSize, filled in below
  PutBigEndian(command, 0x00000182, 4); // TPM_CC_PCR_Extend
  PutBigEndian(command, 0, 4);          // PCR 0
  PutBigEndian(command, 9, 4);          // authorizationSize
  PutBigEndian(command, 0x40000009, 4); // TPM_RS_PW
  PutBigEndian(command, 0, 2);          // nonce
  PutBigEndian(command, 0, 1);          // session attributes
  PutBigEndian(command, 0, 2);          // hmac
  PutBigEndian(command, 4, 4);          // digest count
  for (const Bank& bank : banks) {
    PutBigEndian(command, bank.algorithm, 2);
    command.insert(command.end(), bank.size, static_cast<uint8_t>(bank.algorithm));
  }
  const uint32_t size = static_cast<uint32_t>(command.size());
  for (int i = 0; i < 4; ++i) {
    command[2 + i] = static_cast<uint8_t>(size >> (8 * (3 - i)));
  }
  return command;
}

// Answers every command as TPM2_PCR_Extend succeeds: no parameters, one empty session.
class ExtendEngine : public sim::TpmEngine {
public:
  std::vector<uint8_t> Execute(uint8_t, std::span<const uint8_t>) override {
    return {0x80, 0x02, 0x00, 0x00, 0x00, 0x13, 0x00, 0x00, 0x00, 0x00,
            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};
  }
  void PowerCycle() override {}
};

struct Result {
  EFI_STATUS status;
  size_t accesses;
  uint64_t microseconds;
};

template <typename Device>
Result Measure(UINT8 interface_type,
               EFI_STATUS (*exchange)(UINT32, const UINT8*, UINT32*, UINT8*)) {
  sim::Machine machine;
  sim::MachineBinding binding(machine);
  sim::PeiFoundation foundation(machine);
  sim::ConfigStore config(foundation);
  Device::Install(machine, std::make_shared<ExtendEngine>());
  InitTpmTransport();
  if (ReadInterfaceType() != interface_type || RequestLocality0() != EFI_SUCCESS) {
    return {EFI_DEVICE_ERROR, 0, 0};
  }
  const std::vector<uint8_t> command = PcrExtendFourDigests();
  UINT8 response[1035];
  UINT32 response_size = sizeof(response);
  machine.StartTrace();
  const uint64_t start = machine.Microseconds();
  const EFI_STATUS status =
      exchange(static_cast<UINT32>(command.size()), command.data(), &response_size, response);
  const uint64_t elapsed = machine.Microseconds() - start;
  size_t accesses = 0;
  for (const sim::Access& access : machine.Trace()) {
    accesses += access.kind == sim::AccessKind::Memory && access.address >= sim::kTpmWindowBase &&
                access.address < sim::kTpmWindowBase + sim::kTpmWindowSize;
  }
  return {status, accesses, elapsed};
}

} // namespace

int main() {
  const size_t command_size = PcrExtendFourDigests().size();
  std::printf("TPM2_PCR_Extend of four digests (%zu command bytes, 19 response bytes)\n",
              command_size);
  std::printf("default costs: %llu ticks per register access at %llu Hz, %llu us per command\n",
              static_cast<unsigned long long>(sim::kDefaultTpmAccessTicks),
              static_cast<unsigned long long>(sim::Machine::kDefaultTscHz),
              static_cast<unsigned long long>(sim::kDefaultTpmCommandUs));
  const Result fifo = Measure<sim::FifoTpm>(InterfaceTypeFifo, FifoExecuteCommand);
  const Result crb = Measure<sim::CrbTpm>(InterfaceTypeCrb, CrbExecuteCommand);
  const struct {
    const char* name;
    Result result;
  } rows[] = {{"FIFO", fifo}, {"CRB", crb}};
  std::printf("%-6s %-8s %18s %20s\n", "iface", "status", "register accesses", "virtual time (us)");
  int failures = 0;
  for (const auto& row : rows) {
    const bool ok = row.result.status == EFI_SUCCESS;
    failures += ok ? 0 : 1;
    std::printf("%-6s %-8s %18zu %20llu\n", row.name, ok ? "success" : "FAILED",
                row.result.accesses, static_cast<unsigned long long>(row.result.microseconds));
  }
  return failures == 0 ? 0 : 1;
}
