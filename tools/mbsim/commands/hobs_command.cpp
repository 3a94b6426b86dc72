#include "tools/mbsim/commands/hobs_command.h"

#include <iostream>
#include <memory>

#include "tools/mbsim/commands/hobs_run.h"

namespace mbsim {

Command AddHobsCommand(CLI::App& parent) {
  auto options = std::make_shared<HobsOptions>();
  CLI::App* app = parent.add_subcommand(
      "hobs", "Read HOB-list dumps of real boots, list the module's events, export the event log "
              "and replay it against the PCR values of the last boot");
  app->add_option("DUMP", options->dump_paths,
                  "HOB-list dumps (docs/hob-dump.md), their boots taken in the order given")
      ->required();
  app->add_option("--json", options->json_path, "write the report as JSON");
  app->add_option("--eventlog", options->eventlog_path,
                  "write the TCG PC Client crypto-agile event log");
  app->add_option("--sha1-log", options->sha1_log_path, "write the SHA-1 format event log");
  return {app, [options] { return RunHobs(*options, std::cout, std::cerr); }};
}

} // namespace mbsim
