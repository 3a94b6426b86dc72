// fvtool list: what a volume, or a single FFS file, holds, as text or JSON.
#include <iostream>
#include <memory>
#include <string>

#include "tools/fvtool/commands/commands.h"
#include "tools/fvtool/commands/file_io.h"
#include "tools/fvtool/volume/volume_listing.h"

namespace fvtool {

namespace {

struct ListOptions {
  std::string volume;
  bool json = false;
};

} // namespace

Command AddListCommand(CLI::App& app) {
  CLI::App* list =
      app.add_subcommand("list", "List the files of a firmware volume, or one FFS file");
  // CLI11 fills these fields by reference after this function has returned, so the callback's copy
  // of the shared pointer keeps them alive.
  auto options = std::make_shared<ListOptions>();
  list->add_option("volume", options->volume, "firmware volume or FFS file")->required();
  list->add_flag("--json", options->json, "print JSON for scripts");
  return {list, [options] {
            const Bytes volume = ReadBinaryFile(options->volume);
            // Decided once, because the same answer picks the describer here and the text renderer
            // below, and the two must match.
            const bool is_volume = IsVolume(volume);
            // ForFile wraps the decoding alone; ReadBinaryFile already puts the path in its own
            // errors.
            const nlohmann::json description = ForFile(options->volume, [&] {
              return is_volume ? DescribeVolume(volume) : DescribeFfsFile(volume);
            });
            if (options->json) {
              std::cout << description.dump(2) << "\n";
            } else {
              std::cout << (is_volume ? VolumeText(description) : FfsFileText(description));
            }
          }};
}

} // namespace fvtool
