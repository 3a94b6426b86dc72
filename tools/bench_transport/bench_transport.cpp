// One TPM2_PCR_Extend of four digests (SHA-1, SHA-256, SHA-384, SHA-512) into PCR 0, sent by the
// module's PcrExtendCommand to the reference TPM over the FIFO and the CRB device models with the
// simulator's default costs: how many register accesses the exchange makes and how long it takes
// in virtual time.
#include <cstdio>
#include <memory>

#include "peim/tpm/commands/tpm_commands.h"
#include "peim/tpm/transport/stall_timer.h"
#include "peim/tpm/transport/tpm_transport.h"
#include "pi/tpm_algorithms.h"
#include "sim/config_store.h"
#include "sim/machine.h"
#include "sim/pei_foundation.h"
#include "sim/tpm/devices/crb_tpm.h"
#include "sim/tpm/devices/fifo_tpm.h"
#include "sim/tpm/engine/libtpms_engine.h"

namespace {

// The first four rows of the platform's table, in bank-bit order: SHA-1 to SHA-512.
TPML_DIGEST_VALUES FourDigests() {
  TPML_DIGEST_VALUES digests{};
  digests.count = 4;
  for (UINT32 i = 0; i < digests.count; ++i) {
    const pi::HashAlgorithm& bank = pi::HashAlgorithms[i];
    digests.digests[i].hashAlg = bank.AlgorithmId;
    for (UINT32 b = 0; b < bank.DigestSize; ++b) {
      digests.digests[i].digest[b] = static_cast<UINT8>(0x11 * (i + 1) + b);
    }
  }
  return digests;
}

struct Result {
  EFI_STATUS status;
  size_t accesses;
  uint64_t microseconds;
};

template <typename Device> Result Measure() {
  // Each measurement starts as a boot does, with the timer cache empty.
  TscLeafCache = {};
  sim::Machine machine;
  sim::MachineBinding binding(machine);
  sim::PeiFoundation foundation(machine);
  sim::ConfigStore config(foundation);
  Device::Install(machine, std::make_shared<sim::LibtpmsEngine>());
  InitTpmTransport();
  EFI_STATUS status = RequestLocality0();
  if (!EFI_ERROR(status)) {
    status = StartupCommand(TPM_SU_CLEAR);
  }
  if (EFI_ERROR(status)) {
    return {status, 0, 0};
  }
  machine.StartTrace();
  const uint64_t start = machine.Microseconds();
  status = PcrExtendCommand(0, FourDigests());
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
  std::printf("TPM2_PCR_Extend of four digests (SHA-1, SHA-256, SHA-384, SHA-512) into PCR 0\n");
  std::printf("default costs: %llu ticks per register access at %llu Hz, %llu us per command\n",
              static_cast<unsigned long long>(sim::kDefaultTpmAccessTicks),
              static_cast<unsigned long long>(sim::Machine::kDefaultTscHz),
              static_cast<unsigned long long>(sim::kDefaultTpmCommandUs));
  const struct {
    const char* name;
    Result result;
  } rows[] = {{"FIFO", Measure<sim::FifoTpm>()}, {"CRB", Measure<sim::CrbTpm>()}};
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
