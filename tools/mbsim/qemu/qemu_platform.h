// The QEMU platform (platforms/qemu, scripts/qemu.sh) that realises a scenario: what its ROM is
// configured with and how QEMU and swtpm are started. A scenario asks for it key by key, and a key
// that the QEMU platform cannot realise (Boot Guard, flash contents, TPM faults, foundation knobs,
// ...) is refused by its JSON pointer, so that a scenario that reaches QEMU means there what it
// means to mbsim's simulated run of the same file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platforms/qemu/config/config_format.h"
#include "tools/mbsim/scenario/scenario.h"

namespace mbsim::qemu {

enum class QemuTpmDevice : uint8_t { TpmTis, TpmCrb, None };

struct QemuToken {
  uint32_t number;
  uint32_t value;
};

struct QemuMeasurement {
  uint32_t pcr;
  uint32_t event_type;
  std::string text;
};

struct QemuPlatform {
  QemuTpmDevice device = QemuTpmDevice::TpmTis;
  // swtpm's banks at power-on (algorithm ids, ascending); none without a TPM device.
  std::vector<uint16_t> banks;
  // The tokens the scenario sets, in the token table's order.
  std::vector<QemuToken> tokens;
  ::qemu::config_format::TpmDeclared tpm_declared = ::qemu::config_format::TpmDeclared::Tpm20;
  bool crypto = true;
  ::qemu::config_format::S3Plan s3 = ::qemu::config_format::S3Plan::Off;
  std::vector<QemuMeasurement> measurements;
};

// The platform of a scenario: document is the scenario as written (an empty object for the
// built-in one), scenario what mbsim read from it. Throws mbsim::JsonError("/pointer", "the QEMU
// platform cannot ...") for the first key it cannot realise, or for a key left out whose default
// it cannot realise.
QemuPlatform QemuPlatformOf(const nlohmann::json& document, const Scenario& scenario);

} // namespace mbsim::qemu
