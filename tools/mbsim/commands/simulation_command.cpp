#include "commands/simulation_command.h"

#include <iostream>
#include <memory>
#include <string>

namespace mbsim {

Command AddSimulationCommand(CLI::App& app) {
  auto scenario = std::make_shared<std::string>();
  app.add_option("SCENARIO", *scenario, "scenario file (JSON); the built-in platform without one");
  return {&app, [] {
            std::cerr << "mbsim: the boot simulation is not built yet; `mbsim log FILE` reads an "
                         "event log\n";
            return 2;
          }};
}

} // namespace mbsim
