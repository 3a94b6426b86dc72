// fvtool rebase: an image laid out for execution in place, rebased to the address its first byte
// will have, and verified.
#include <memory>
#include <string>

#include "tools/fvtool/commands/commands.h"
#include "tools/fvtool/commands/file_io.h"
#include "tools/fvtool/image/rebase.h"

namespace fvtool {

namespace {

struct RebaseOptions {
  std::string image;
  std::string output;
  uint64_t address = 0;
};

} // namespace

Command AddRebaseCommand(CLI::App& app) {
  CLI::App* rebase =
      app.add_subcommand("rebase", "Rebase a TE or PE32 image to execute in place at an address");
  auto options = std::make_shared<RebaseOptions>();
  rebase->add_option("image", options->image, "TE or PE32 image")->required();
  rebase->add_option("-o,--output", options->output, "rebased image to write")->required();
  rebase->add_option("--address", options->address, "address of the image's first byte")
      ->required();
  return {rebase, [options] {
            const Bytes image = ReadBinaryFile(options->image);
            const Bytes rebased = ForFile(options->image, [&] {
              Bytes result = RebaseInPlace(image, options->address);
              VerifyRebase(image, result, options->address);
              return result;
            });
            WriteBinaryFile(options->output, rebased);
          }};
}

} // namespace fvtool
