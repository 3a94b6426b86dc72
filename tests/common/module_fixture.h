// A platform with a TPM behind the FIFO interface (libtpms or a scripted engine), the crypto
// service and the module's hash instances registered: what the module's measurements need.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "peim/core/startup_sequence.h"
#include "peim/hash/hash_instances.h"
#include "peim/hash/hash_registry.h"
#include "peim/tpm/transport/tpm_transport.h"
#include "sim/tpm/devices/crb_tpm.h"
#include "sim/tpm/devices/fifo_tpm.h"
#include "sim/tpm/engine/engine_commands.h"
#include "sim/tpm/engine/libtpms_engine.h"
#include "sim/tpm/engine/scripted_engine.h"
#include "sim/tpm/engine/tpm2_wire.h"
#include "tests/common/core_fixture.h"
#include "tests/common/platform_join.h"

class ModuleTest : public CoreTest {
protected:
  // A started libtpms TPM with exactly the given banks allocated.
  void UseLibtpms(std::vector<uint16_t> banks = {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256}) {
    auto tpm = std::make_shared<sim::LibtpmsEngine>();
    sim::ConfigurePcrBanks(*tpm, banks);
    sim::SendStartup(*tpm, sim::tpm2::kSuClear);
    libtpms = tpm.get();
    Attach(tpm);
  }
  // prepared: the transport is set up and locality 0 obtained, as the start-up sequence leaves it.
  void UseScripted(bool prepared = true) {
    scripted = std::make_shared<sim::ScriptedEngine>();
    Attach(scripted, prepared);
  }
  void Attach(std::shared_ptr<sim::TpmEngine> tpm, bool prepared = true) {
    device = sim::FifoTpm::Install(machine, std::move(tpm));
    if (prepared) {
      InitTpmTransport();
      ASSERT_EQ(RequestLocality0(), EFI_SUCCESS);
    }
  }

  // One dispatch of the module, in place or from memory.
  EFI_STATUS Dispatch(sim::DispatchPass pass = sim::DispatchPass::InPlace) {
    return linked_module::RunDispatch(pass, machine, [&] {
      return _ModuleEntryPoint(kFileHandle, ModuleServices(foundation.Services()));
    });
  }

  // The registration of a module run: the registry start-up and the four instances.
  void RegisterInstances() {
    InitHashRegistry();
    for (const HashInstanceDescriptor* instance :
         {&Sha1Instance, &Sha256Instance, &Sha384Instance, &Sha512Instance}) {
      RegisterHashInstance(*instance);
    }
  }

  // "Startup(CLEAR)", "Startup(STATE)", "SelfTest", "GetCapability", "PCR_Extend", ...
  std::vector<std::string> Commands() const {
    std::vector<std::string> names;
    for (const sim::TpmExchange& exchange : device->Exchanges()) {
      std::string name = sim::tpm2::CommandName(sim::tpm2::CodeField(exchange.command));
      name = name.rfind("TPM2_", 0) == 0 ? name.substr(5) : name;
      if (sim::tpm2::CodeField(exchange.command) == sim::tpm2::kCcStartup) {
        name += exchange.command.size() > 11 && exchange.command[11] == sim::tpm2::kSuState
                    ? "(STATE)"
                    : "(CLEAR)";
      }
      names.push_back(name);
    }
    return names;
  }

  std::vector<uint32_t> CommandCodes() const {
    std::vector<uint32_t> codes;
    for (const sim::TpmExchange& exchange : device->Exchanges()) {
      codes.push_back(sim::tpm2::CodeField(exchange.command));
    }
    return codes;
  }

  struct BankAnswer {
    uint16_t algorithm;
    bool allocated;
  };
  // A TPM2_GetCapability(TPM_CAP_PCRS) response listing the banks, all 24 PCRs of the allocated
  // ones selected.
  static std::vector<uint8_t> PcrCapability(std::initializer_list<BankAnswer> banks) {
    std::vector<uint8_t> parameters = {
        0, 0, 0, 0, sim::tpm2::kCapPcrs, 0, 0, 0, static_cast<uint8_t>(banks.size())};
    for (const BankAnswer& bank : banks) {
      const uint8_t select = bank.allocated ? 0xFF : 0x00;
      parameters.insert(parameters.end(),
                        {static_cast<uint8_t>(bank.algorithm >> 8),
                         static_cast<uint8_t>(bank.algorithm), 3, select, select, select});
    }
    return sim::tpm2::BuildResponse(sim::tpm2::kRcSuccess, parameters);
  }

  std::vector<uint8_t> Pcr(uint16_t algorithm, uint32_t pcr) {
    return sim::ReadPcr(*libtpms, algorithm, pcr).value();
  }

  static inline const auto kFileHandle = reinterpret_cast<EFI_PEI_FILE_HANDLE>(uintptr_t{0x1234});

  sim::LibtpmsEngine* libtpms = nullptr;
  std::shared_ptr<sim::ScriptedEngine> scripted;
  std::shared_ptr<sim::TpmDevice> device;
};
