// Flash contents for the Boot Guard code and the firmware-descriptor code: the FIT, the startup
// ACM header, the Key and Boot Policy Manifests with the IBB element, the descriptors of layouts 3
// and 4, the pointer at 0xFFFFFF28 and DescriptorPointerHob, on a processor whose ACM measured the
// boot. The flash is a board's complete image with the fuzzer's patches, or the fuzzer's bytes
// alone. Oracles: no read runs past 0xFFFFFFFF and nothing but the TPM window is written (the
// structures' addresses may point anywhere below 4 GiB, where an unmapped read answers all ones as
// an open bus does), time stays bounded (libFuzzer's timeout), and the sanitizers see no read past
// a buffer.
//
// Input: byte 0 bit 0 chooses patches (0) or a raw image (1), bit 1 adds DescriptorPointerHob with
// the next four bytes; patches are u32 offset from the image's end, u8 length, bytes.
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "peim/bootguard/boot_guard_event_log.h"
#include "peim/core/end_of_pei.h"
#include "peim/measurement/measurement.h"
#include "peim/tpm/transport/stall_timer.h"
#include "peim/tpm/transport/tpm_transport.h"
#include "pi/config_tokens.h"
#include "pi/guids.h"
#include "sim/board/board_config.h"
#include "sim/board/board_flash.h"
#include "sim/bootguard/boot_guard_platform.h"
#include "sim/config_store.h"
#include "sim/crypto/crypto_services.h"
#include "sim/machine.h"
#include "sim/pei_foundation.h"
#include "sim/tpm/devices/fifo_tpm.h"
#include "sim/tpm/engine/scripted_engine.h"
#include "sim/tpm/engine/tpm2_wire.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_platform.h"

namespace {

constexpr size_t kMaxRawImage = 1u << 20;
// A raw image covers at least the two pointers at fixed addresses (0xFFFFFFC0, 0xFFFFFF28).
constexpr size_t kMinRawImage = 0x100;
constexpr uint64_t kTpmWindow = 0xFED40000;

const std::vector<uint8_t>& BoardImage() {
  static const std::vector<uint8_t> image = [] {
    sim::BoardConfig config;
    config.boot_guard = sim::BootGuardSetup{};
    return sim::BuildFlashImage(config);
  }();
  return image;
}

// The board's image, patched for one input; the next input first writes back the bytes the last
// one patched, so the image is made once.
class PatchedBoardImage {
public:
  std::span<const uint8_t> Patch(std::span<const uint8_t> patches) {
    for (auto undo = patched_.rbegin(); undo != patched_.rend(); ++undo) {
      image_[undo->at] = undo->byte;
    }
    patched_.clear();
    while (patches.size() >= 5) {
      uint32_t from_end = 0;
      std::memcpy(&from_end, patches.data(), 4);
      const size_t length = std::min<size_t>(patches[4], patches.size() - 5);
      const size_t offset_from_end = from_end % image_.size() + 1;
      const size_t at = image_.size() - offset_from_end;
      for (size_t i = 0; i < length && at + i < image_.size(); ++i) {
        patched_.push_back({at + i, image_[at + i]});
        image_[at + i] = patches[5 + i];
      }
      patches = patches.subspan(5 + length);
    }
    return image_;
  }

private:
  struct Patched {
    size_t at;
    uint8_t byte;
  };
  std::vector<uint8_t> image_ = BoardImage();
  std::vector<Patched> patched_;
};

// Flash over bytes the harness keeps, mapped so that they end at 0xFFFFFFFF. Like the oracle below,
// harness code that the fuzzer does not search: no coverage feedback of its own.
class FlashBytes : public sim::MmioRegion {
public:
  explicit FlashBytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  MB_FUZZ_NO_COVERAGE uint64_t Read(uint32_t offset, unsigned width) override {
    uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
      value |= static_cast<uint64_t>(bytes_[offset + i]) << (8 * i);
    }
    return value;
  }
  void Write(uint32_t, unsigned, uint64_t) override {}

private:
  std::span<const uint8_t> bytes_;
};

// The oracle, on each access as it comes.
MB_FUZZ_NO_COVERAGE void CheckAccess(const sim::Access& access) {
  if (access.kind != sim::AccessKind::Memory) {
    return;
  }
  const bool tpm = access.address >= kTpmWindow && access.address < kTpmWindow + 0x1000;
  MB_FUZZ_CHECK(access.direction == sim::Direction::Read || tpm, "a write outside the TPM window");
  MB_FUZZ_CHECK(access.address + access.width <= 0x100000000ull,
                "a read that runs past 0xFFFFFFFF");
}

// Every platform measurement is answered with success and otherwise ignored: the flash code's
// own reads are what this harness watches.
EFI_STATUS EFIAPI AcceptMeasurement(const MEASUREMENT_PPI*, UINT64, const void*, UINT32,
                                    TCG_PCR_EVENT_HDR*, const UINT8*) {
  return EFI_SUCCESS;
}
MEASUREMENT_PPI kAcceptingPpi = {AcceptMeasurement};
const pi::EFI_PEI_PPI_DESCRIPTOR kAcceptingDescriptor = {
    pi::EFI_PEI_PPI_DESCRIPTOR_PPI | pi::EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
    &pi::guids::MeasurementPpi, &kAcceptingPpi};

std::vector<uint8_t> PcrsAnswer() {
  // SHA-1 and SHA-256, all 24 PCRs each.
  const std::vector<uint8_t> parameters = {0,    0,    0,    0,    sim::tpm2::kCapPcrs,
                                           0,    0,    0,    2,    0x00,
                                           0x04, 3,    0xFF, 0xFF, 0xFF,
                                           0x00, 0x0B, 3,    0xFF, 0xFF,
                                           0xFF};
  return sim::tpm2::BuildResponse(sim::tpm2::kRcSuccess, parameters);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) {
    return 0;
  }
  std::span<const uint8_t> rest(data + 1, size - 1);
  std::vector<uint8_t> pointer_hob;
  if ((data[0] & 2) != 0 && rest.size() >= 4) {
    pointer_hob.assign(rest.begin(), rest.begin() + 4);
    rest = rest.subspan(4);
  }
  static PatchedBoardImage board_image;
  static std::vector<uint8_t> raw_image;
  std::span<const uint8_t> image;
  if ((data[0] & 1) != 0) {
    raw_image.assign(rest.begin(), rest.begin() + std::min(rest.size(), kMaxRawImage));
    if (raw_image.size() < kMinRawImage) {
      raw_image.insert(raw_image.begin(), kMinRawImage - raw_image.size(), 0xFF);
    }
    image = raw_image;
  } else {
    image = board_image.Patch(rest);
  }

  fuzz::FuzzPlatform& simulated = fuzz::FuzzPlatform::ForNextInput();
  sim::Machine& machine = simulated.Machine();
  sim::PeiFoundation& foundation = simulated.Foundation();
  sim::ConfigStore& config = simulated.Config();
  sim::CryptoServices crypto{foundation};
  sim::BootGuardPlatform platform;
  sim::AttachBootGuardPlatform(machine, platform);
  machine.Map(static_cast<uint32_t>(0x100000000ull - image.size()), image.size(),
              std::make_shared<FlashBytes>(image));
  auto engine = std::make_shared<sim::ScriptedEngine>();
  engine->SetResponder([](uint8_t, std::span<const uint8_t> command) {
    return sim::tpm2::CodeField(command) == sim::tpm2::kCcGetCapability
               ? PcrsAnswer()
               : sim::tpm2::BuildResponse(sim::tpm2::kRcSuccess);
  });
  sim::FifoTpmOptions options;
  options.costs.command_us = 0;
  sim::FifoTpm::Install(machine, engine, options);
  config.SetSecurity8(pi::tokens::TpmInterfaceType.Number, InterfaceTypeFifo);
  config.Set(pi::tokens::ActiveHashMask.Number, 0x03);
  config.Set(pi::tokens::ScrtmPolicy.Number, 1);
  if (!pointer_hob.empty()) {
    foundation.AddGuidHob(pi::guids::DescriptorPointerHob, pointer_hob);
  }
  MB_FUZZ_CHECK(pi::IsError(foundation.InstallPpi(&kAcceptingDescriptor)) == false,
                "the measurement PPI could not be installed");

  machine.SetAccessCheck(CheckAccess);
  CreateBootGuardEventLog(nullptr, nullptr, nullptr);
  OnEndOfPei(nullptr, nullptr, nullptr);
  return 0;
}
