// mbsim --qemu-config FILE [SCENARIO]: instead of running the scenario's boots, writes the ROM's
// configuration of the QEMU platform that realises the scenario to FILE and prints the settings
// QEMU and swtpm are started with (tools/mbsim/qemu/qemu_config_text.h). A scenario key the QEMU
// platform cannot realise is refused by its JSON pointer.
#pragma once

#include <ostream>
#include <string>

namespace mbsim::qemu {

// scenario_path empty: the built-in scenario. Returns kExitMatches; throws mbsim::Error naming the
// scenario or the configuration file.
int WriteQemuConfig(const std::string& scenario_path, const std::string& config_path,
                    std::ostream& out);

} // namespace mbsim::qemu
