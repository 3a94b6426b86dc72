// What a simulated platform is made of and what it runs, as plain values: boots, configuration
// tokens, the TPM, the crypto service, the flash contents, Boot Guard and what other modules do.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "pi/tpm_algorithms.h"
#include "sim/board/firmware_descriptor.h"
#include "sim/board/token_values.h"
#include "sim/bootguard/boot_guard_board.h"
#include "sim/config_store.h"
#include "sim/crypto/crypto_services.h"
#include "sim/machine.h"
#include "sim/module_data_flash.h"
#include "sim/pei_foundation.h"
#include "sim/tpm/devices/crb_tpm.h"
#include "sim/tpm/devices/fifo_tpm.h"
#include "sim/tpm/faults/command_faults.h"
#include "sim/tpm/tpm_engine.h"

namespace sim {

enum class BootKind : uint8_t { Normal, S3Resume };

struct BootPlan {
  BootKind kind = BootKind::Normal;
  // Before an S3 resume: the operating system saved the TPM's state (TPM2_Shutdown(TPM_SU_STATE))
  // before it slept.
  bool tpm_state_saved = true;
};

enum class TpmInterfaceKind : uint8_t { Fifo, Crb, Absent };

struct TpmSetup {
  TpmInterfaceKind interface = TpmInterfaceKind::Fifo;
  FifoTpmOptions fifo;
  CrbTpmOptions crb;
  // The engine behind the device; none: a fresh libtpms TPM.
  std::shared_ptr<TpmEngine> engine;
  // The libtpms TPM's allocated PCR banks at its first power-on (algorithm ids); empty: as
  // manufactured.
  std::vector<uint16_t> banks = {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256};
  // The hash algorithms the libtpms TPM implements (PartialAlgorithmEngine); none: all of
  // libtpms's. The banks must be among them.
  std::optional<std::vector<uint16_t>> algorithms;
  // Faults on the commands the module sends through the register interface.
  std::vector<CommandFault> command_faults;
};

struct CryptoSetup {
  CryptoOptions options;
  std::vector<unsigned> null_members; // member positions left null
};

// A descriptor as a builder's value, raw bytes, or none.
using DescriptorContents =
    std::variant<std::monostate, Layout4Descriptor, Layout3Descriptor, std::vector<uint8_t>>;

struct FlashSetup {
  size_t size = 0x40000; // mapped to end at 0xFFFFFFFF
  // A flash image's bytes, at the top of the flash; empty: the flash starts erased.
  std::vector<uint8_t> image;
  DescriptorContents descriptor = SampleLayout4Descriptor();
  // The value of the pointer at 0xFFFFFF28; none: the descriptor's address, or 0 without one.
  std::optional<uint32_t> descriptor_pointer;
  // A second descriptor in flash, whose address another module leaves in DescriptorPointerHob.
  DescriptorContents pointed_descriptor;
  // The address DescriptorPointerHob holds; none: the second descriptor's address, and no HOB
  // without one.
  std::optional<uint32_t> pointer_hob_address;
};

// Where the board places its descriptors in flash (with the default flash size); the region from
// kDescriptorAddress to kPointedDescriptorAddress + 0x4000 is theirs.
inline constexpr uint32_t kDescriptorAddress = 0xFFFC1000;
inline constexpr uint32_t kPointedDescriptorAddress = 0xFFFC8000;

struct ModuleDigest {
  uint16_t algorithm;
  std::vector<uint8_t> digest;
};

// A measurement another module makes through MeasurementPpi after the memory dispatch.
struct ModuleMeasurement {
  uint32_t pcr = 0;
  uint32_t event_type = 0;
  std::vector<uint8_t> data;  // hashed when flags has neither bit 0 nor bit 1
  std::vector<uint8_t> event; // logged event data
  uint64_t flags = 0;
  std::vector<ModuleDigest> digests; // the ready digest list with flags bit 0 or 1
};

struct BoardConfig {
  std::vector<BootPlan> boots{BootPlan{}};
  // Token values at the first power-on. The board keeps every token across resets and boots, as a
  // platform's non-volatile configuration would.
  TokenValues tokens;
  TpmSetup tpm;
  CryptoSetup crypto;
  FlashSetup flash;
  // None: a processor without the facility (MSR 0x13A reads 0).
  std::optional<BootGuardSetup> boot_guard;
  std::vector<ModuleMeasurement> measurements;
  // Notifications other modules registered before the module's first dispatch (each a list that
  // ends in an entry with EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST).
  std::vector<const pi::EFI_PEI_NOTIFY_DESCRIPTOR*> notifications;
  FoundationOptions foundation;
  // Overrides every RegisterForShadow answer.
  std::optional<pi::Status> shadow_answer;
  // How the writes to the in-place copy's data are dropped: trapped one by one, or undone at the
  // module's next hardware access, which a sweep of in-place timeouts needs.
  FlashWriteCheck in_place_write_check = FlashWriteCheck::EachWrite;
  // A boot the module resets more often than this is abandoned (and reported as a fault).
  unsigned max_resets_per_boot = 3;
  // Fault injection on every foundation the board starts; the call index counts per foundation.
  PeiFoundation::PoolFault pool_fault;
  PeiFoundation::CreateHobFault create_hob_fault;
};

} // namespace sim
