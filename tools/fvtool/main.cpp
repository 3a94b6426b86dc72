// fvtool: packages PEI modules for flash: the TE form of a PE32 image, the FFS file of a PEIM, a
// firmware volume of FFS files with its images rebased to execute in place, and its listing.
#include <exception>
#include <iostream>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/fvtool/commands/commands.h"

int main(int argc, char** argv) {
  CLI::App app{"fvtool: TE images, FFS files and firmware volumes for PEI modules"};
  app.require_subcommand(1);
  const std::vector<fvtool::Command> commands = {
      fvtool::AddTeCommand(app), fvtool::AddFfsCommand(app), fvtool::AddBuildCommand(app),
      fvtool::AddListCommand(app), fvtool::AddRebaseCommand(app)};
  CLI11_PARSE(app, argc, argv);
  try {
    for (const fvtool::Command& command : commands) {
      if (command.app->parsed()) {
        command.run();
      }
    }
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "fvtool: " << error.what() << "\n";
    return 1;
  }
}
