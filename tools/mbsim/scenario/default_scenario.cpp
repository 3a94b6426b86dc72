#include "tools/mbsim/scenario/scenario.h"

#include <string_view>

#include "pi/tpm_algorithms.h"

namespace mbsim {

namespace {

std::vector<uint8_t> Text(std::string_view text) {
  return {text.begin(), text.end()};
}

// Built once: its Boot Guard structures (manifests, signature blocks) take a while to make.
Scenario BuiltInScenario() {
  Scenario scenario;
  scenario.description =
      "Built-in platform: a normal boot with Boot Guard measured boot, a TPM 2.0 with SHA-1 and "
      "SHA-256 banks on the FIFO interface, a layout-4 firmware descriptor and two measurements "
      "made by other modules.";
  sim::BoardConfig& board = scenario.board;
  board.tpm.interface = sim::TpmInterfaceKind::Fifo;
  board.tpm.banks = {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256};
  board.flash.descriptor = sim::SampleLayout4Descriptor();
  // A platform module measures its configuration; an option-ROM loader logs a description of
  // the image it hashed.
  sim::ModuleMeasurement config;
  config.pcr = 1;
  config.event_type = 0x00000005; // pi::EV_ACTION
  config.data = Text("Platform configuration: Secure Boot enabled");
  config.event = config.data;
  sim::ModuleMeasurement option_rom;
  option_rom.pcr = 2;
  option_rom.event_type = 0x00000001; // pi::EV_POST_CODE
  option_rom.data = std::vector<uint8_t>(4096, 0xC3);
  option_rom.event = Text("Option ROM of the on-board network controller");
  board.measurements = {config, option_rom};
  return scenario;
}

} // namespace

const Scenario& DefaultScenario() {
  static const Scenario scenario = BuiltInScenario();
  return scenario;
}

} // namespace mbsim
