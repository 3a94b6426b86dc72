// fvtool build: a firmware volume of FFS files at its flash address, the images that run in place
// rebased there.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/fvtool/commands/commands.h"
#include "tools/fvtool/commands/file_io.h"
#include "tools/fvtool/ffs/ffs_reader.h"
#include "tools/fvtool/volume/volume_builder.h"

namespace fvtool {

namespace {

struct BuildOptions {
  std::vector<std::string> files;
  std::string output;
  uint64_t base = 0;
  uint32_t block_size = 0x1000;
  std::optional<uint64_t> size;
};

} // namespace

Command AddBuildCommand(CLI::App& app) {
  CLI::App* build = app.add_subcommand("build", "Build a firmware volume from FFS files");
  auto options = std::make_shared<BuildOptions>();
  build->add_option("files", options->files, "FFS files, in volume order")->required();
  build->add_option("-o,--output", options->output, "volume to write")->required();
  build->add_option("--base", options->base, "address of the volume's first byte")->required();
  build->add_option("--block-size", options->block_size, "block size")->capture_default_str();
  build->add_option("--size", options->size, "volume size (default: the fewest blocks)");
  return {build, [options] {
            std::vector<Bytes> files;
            for (const std::string& path : options->files) {
              files.push_back(ReadBinaryFile(path));
              ForFile(path, [&] { return ReadStandaloneFfsFile(files.back()); });
            }
            const VolumeLayout layout{options->base, options->block_size, options->size};
            // What remains to fail is the layout of the volume to write.
            const BuiltVolume volume =
                ForFile(options->output, [&] { return BuildVolume(files, layout); });
            WriteBinaryFile(options->output, volume.bytes);
          }};
}

} // namespace fvtool
