// mbsim: runs the measured-boot module through whole boots on a simulated platform, and reads
// HOB-list dumps and TCG event logs. The boot simulation is the default command; every other
// command is a subcommand registered here. An error of any command ends it here, once.
#include <iostream>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/mbsim/commands/command.h"
#include "tools/mbsim/commands/exit_on_error.h"
#include "tools/mbsim/commands/hobs_command.h"
#include "tools/mbsim/commands/log_command.h"
#include "tools/mbsim/commands/simulation_command.h"
#include "tools/mbsim/reference/reference_command.h"

int main(int argc, char** argv) {
  CLI::App app{"mbsim: the measured-boot PEI module on a simulated platform"};
  app.require_subcommand(0, 1);
  const mbsim::Command simulation = mbsim::AddSimulationCommand(app);
  const std::vector<mbsim::Command> subcommands = {
      mbsim::AddLogCommand(app), mbsim::AddHobsCommand(app), mbsim::AddReferenceCommand(app)};
  CLI11_PARSE(app, argc, argv);
  return mbsim::ExitOnError(std::cerr, [&] {
    for (const mbsim::Command& command : subcommands) {
      if (command.app->parsed()) {
        return command.run();
      }
    }
    return simulation.run();
  });
}
