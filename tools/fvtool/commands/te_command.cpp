// fvtool te: the TE form of a PE32 image.
#include <memory>
#include <string>

#include "tools/fvtool/commands/commands.h"
#include "tools/fvtool/commands/file_io.h"
#include "tools/fvtool/image/te_writer.h"

namespace fvtool {

Command AddTeCommand(CLI::App& app) {
  CLI::App* te = app.add_subcommand("te", "Make the TE form of a PE32 image");
  // Shared so that the strings CLI11 fills outlive this function; the callback holds them.
  auto input = std::make_shared<std::string>();
  auto output = std::make_shared<std::string>();
  te->add_option("image", *input, "PE32 image")->required();
  te->add_option("-o,--output", *output, "TE image to write")->required();
  return {te, [input, output] {
            const Bytes pe32 = ReadBinaryFile(*input);
            // The argument is evaluated before WriteBinaryFile opens and truncates the output, so
            // an image MakeTe refuses leaves an existing output file untouched.
            WriteBinaryFile(*output, ForFile(*input, [&] { return MakeTe(pe32); }));
          }};
}

} // namespace fvtool
