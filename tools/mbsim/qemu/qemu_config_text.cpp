/*
 * Renders a QemuPlatform as two texts: the configuration file for the ROM and the settings for
 * starting QEMU and swtpm. The setting names and words come from config_format.h, so that the
 * ROM's format is stated in one place. Nothing is checked here; the values must already be ones
 * the format can carry, as QemuPlatformOf leaves them.
 */
#include "tools/mbsim/qemu/qemu_config_text.h"

#include <sstream>

#include "pi/tpm_algorithms.h"

namespace mbsim::qemu {

namespace {

namespace format = ::qemu::config_format;

// The longest file the text below can make stays within what the ROM reads: every measurement
// at its longest ("measure 23 0xffffffff " and the text), every token, the other settings and the
// comment.
static_assert(format::MaxMeasurements * (22 + format::MaxMeasuredTextBytes + 1) +
                      format::MaxTokens * 32 + 256 <=
                  format::MaxFileBytes,
              "the longest configuration fits the ROM's buffer");

const char* DeviceName(QemuTpmDevice device) {
  switch (device) {
  case QemuTpmDevice::TpmTis:
    return "tpm-tis";
  case QemuTpmDevice::TpmCrb:
    return "tpm-crb";
  case QemuTpmDevice::None:
    break;
  }
  // Reached for None. The switch has no default, so a compiler can warn when a new device is left
  // out.
  return "none";
}

} // namespace

std::string RomConfigText(const QemuPlatform& platform) {
  std::ostringstream text;
  text << "# The QEMU platform's configuration, written by mbsim --qemu-config from a scenario\n";
  // The enum's value is the index into the words, so the two must keep the same order; S3PlanWords
  // below relies on this too.
  text << format::TpmDeviceInstanceSetting << ' '
       << format::TpmDeclaredWords[static_cast<unsigned>(platform.tpm_declared)] << '\n';
  text << format::CryptoSetting << ' ' << format::CryptoWords[platform.crypto ? 1 : 0] << '\n';
  text << format::S3Setting << ' ' << format::S3PlanWords[static_cast<unsigned>(platform.s3)]
       << '\n';
  for (const QemuToken& token : platform.tokens) {
    // std::hex stays set on the stream, so std::dec must follow or the next token's number would
    // come out in hexadecimal. Number 10 with value 31 is written as "10 0x1f".
    text << format::TokenSetting << ' ' << token.number << " 0x" << std::hex << token.value
         << std::dec << '\n';
  }
  // Before its text a line takes at most 8 + 2 + 1 + 10 + 1 = 22 bytes, and a newline after it,
  // which is what the assertion above counts. The text goes out unescaped, so it must hold no line
  // break.
  for (const QemuMeasurement& m : platform.measurements) {
    text << format::MeasureSetting << ' ' << m.pcr << " 0x" << std::hex << m.event_type << std::dec
         << ' ' << m.text << '\n';
  }
  return text.str();
}

std::string QemuSettingsText(const QemuPlatform& platform) {
  std::string text = std::string("tpm-device ") + DeviceName(platform.device) + "\n";
  if (platform.device != QemuTpmDevice::None) {
    text += "swtpm-pcr-banks ";
    for (size_t i = 0; i < platform.banks.size(); ++i) {
      // Each bank must be an id the algorithm table knows, since the result of the lookup is
      // dereferenced.
      text +=
          (i == 0 ? "" : ",") + std::string(pi::FindAlgorithmById(platform.banks[i])->ReportName);
    }
    text += "\n";
  }
  return text;
}

} // namespace mbsim::qemu
