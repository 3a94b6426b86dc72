// The texts of a QEMU platform: the ROM's configuration file, which QEMU passes in fw_cfg
// (platforms/qemu/config/config_format.h states its format), and the settings scripts/qemu.sh
// starts QEMU and swtpm with, one per line:
//
//   tpm-device tpm-tis|tpm-crb|none         QEMU's TPM device
//   swtpm-pcr-banks <bank>[,<bank>...]      swtpm's banks at power-on (with a TPM device)
#pragma once

#include <string>

#include "tools/mbsim/qemu/qemu_platform.h"

namespace mbsim::qemu {

std::string RomConfigText(const QemuPlatform& platform);
std::string QemuSettingsText(const QemuPlatform& platform);

} // namespace mbsim::qemu
