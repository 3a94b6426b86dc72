// A command of mbsim: it registers its options on the command line (a subcommand, or the
// top-level app for the default boot simulation) and runs once the line has been parsed.
#pragma once

#include <functional>

#include <CLI/CLI.hpp>

namespace mbsim {

struct Command {
  CLI::App* app;            // where the command's options live; parsed() tells it was chosen
  std::function<int()> run; // the process exit status
};

} // namespace mbsim
