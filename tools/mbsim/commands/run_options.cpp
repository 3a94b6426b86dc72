/*
 * Binds each command-line option of the simulation to a string field of RunOptions, so that
 * parsing fills the struct; an option left out keeps its field empty, which the commands read as
 * not asked for.
 */
#include "tools/mbsim/commands/run_options.h"

namespace mbsim {

// CLI11 keeps a reference to each field and writes it while parsing, so options must outlive the
// parse of app. SCENARIO has no dashes and is therefore positional.
void AddRunOptions(CLI::App& app, RunOptions& options) {
  app.add_option("SCENARIO", options.scenario_path,
                 "scenario file (JSON, see docs/scenario.md); the built-in platform without one");
  app.add_option("--flash", options.flash_path,
                 "flash image mapped to end at 0xFFFFFFFF (FIT, ACM, manifests, descriptor)");
  app.add_option("--json", options.json_path, "write the report as JSON");
  app.add_option("--eventlog", options.eventlog_path,
                 "write the TCG PC Client crypto-agile event log");
  app.add_option("--sha1-log", options.sha1_log_path, "write the SHA-1 format event log");
  app.add_option("--trace", options.trace_path, "write the register-level access trace");
  app.add_option("--export-flash", options.export_flash_path,
                 "write the flash the scenario built (FIT, ACM, manifests, descriptor)");
  app.add_option("--hob-dump", options.hob_dump_path,
                 "write every boot as a HOB-list dump, as `mbsim hobs` reads it");
  app.add_option("--qemu-config", options.qemu_config_path,
                 "write the QEMU platform's configuration for the scenario instead of running it");
}

} // namespace mbsim
