// The processor's startup ACM in measured-boot mode, as it acts before any firmware runs: it
// starts the TPM at the locality AcmPolicyStatus names (on an S3 resume it only resumes the TPM
// there, since a TPM started at locality 3 resumes only at locality 3) and extends PCR 0 with the
// S-CRTM version (a digest of its version text) and with the digest of the IBB it hashes in flash
// (the hashed segments the Boot Policy Manifest's IBB element names), in every active bank but
// SHA-1 for which the manifest lists an IBB digest. A log holding the StartupLocality, S-CRTM
// version and IBB events replays to the PCR 0 this leaves when the manifest's digests are those
// of the IBB in flash.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/bootguard/boot_guard_platform.h"
#include "sim/tpm/tpm_engine.h"

namespace sim {

struct AcmDigest {
  uint16_t algorithm;
  std::vector<uint8_t> digest;
  bool operator==(const AcmDigest&) const = default;
};

struct StartupAcmReport {
  // false: the policy asks for no measurement (the TPM was not touched), or the platform resumes
  // from S3.
  bool measured = false;
  // On an S3 resume: TPM2_Startup(TPM_SU_STATE) at the startup locality succeeded. When it fails
  // (the TPM's state was lost) the TPM is left for the firmware to start.
  bool resumed = false;
  uint8_t locality = 0;
  uint32_t active_banks = 0; // bank mask: bit 0 SHA-1, 1 SHA-256, 2 SHA-384, 3 SHA-512, 4 SM3_256
  std::vector<uint8_t> version_text;     // the 26 bytes of UTF-16LE S-CRTM version text
  std::vector<AcmDigest> version_extend; // what PCR 0 was extended with, per event
  std::vector<AcmDigest> ibb_extend;
};

// Runs the ACM against the TPM behind engine (just powered on) and the flash image (the bytes
// that end at 0xFFFFFFFF). Throws std::runtime_error when the structures it needs are missing or
// the TPM refuses a command: a processor would not boot then.
StartupAcmReport RunStartupAcm(const BootGuardPlatform& platform, std::span<const uint8_t> flash,
                               TpmEngine& engine);

// The S-CRTM version text: the ACM's AcmDate (4 bytes) and AcmSvn (2 bytes), each byte as two
// uppercase hexadecimal digits, in UTF-16LE, with a UTF-16 NUL.
std::vector<uint8_t> ScrtmVersionText(std::span<const uint8_t> date_and_svn);

} // namespace sim
