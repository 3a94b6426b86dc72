// The subcommands of fvtool: each registers its options and returns what runs it once the
// command line has been parsed.
#pragma once

#include <functional>

#include <CLI/CLI.hpp>

namespace fvtool {

struct Command {
  CLI::App* app;
  std::function<void()> run; // throws ToolError for what the user must fix
};

Command AddTeCommand(CLI::App& app);
Command AddFfsCommand(CLI::App& app);
Command AddBuildCommand(CLI::App& app);
Command AddListCommand(CLI::App& app);
Command AddRebaseCommand(CLI::App& app);

} // namespace fvtool
