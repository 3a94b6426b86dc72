// fvtool ffs: the FFS file of a PEIM; by default the measured-boot module's, whose dispatch
// waits for both configuration PPIs.
#include <memory>
#include <string>
#include <vector>

#include "pi/guids.h"
#include "tools/fvtool/commands/commands.h"
#include "tools/fvtool/commands/file_io.h"
#include "tools/fvtool/common/guid_text.h"
#include "tools/fvtool/ffs/peim_file.h"

namespace fvtool {

namespace {

// The initial values are the defaults shown in the help; image and output have none because both
// are required.
struct FfsOptions {
  std::string image;
  std::string output;
  std::string name = GuidText(pi::guids::MeasuredBootPeiFile);
  // Passing --ppi replaces this list and does not add to it, so a module that needs these PPIs and
  // another must name them all.
  std::vector<std::string> ppis = {GuidText(pi::guids::EFI_PEI_PCD_PPI),
                                   GuidText(pi::guids::TokenPcdPpi)};
  uint32_t alignment = 32;
  std::string user_interface = "MeasuredBootPei";
  uint16_t build_number = 1;
  std::string version = "1.0";
};

// Turns the parser's std::invalid_argument into the ToolError a command throws for what the user
// must fix, with the option's name in front, since the GUID's text alone would not tell --name
// from --ppi.
pi::Guid GuidOption(const std::string& text, const char* option) {
  try {
    return ParseGuid(text);
  } catch (const std::invalid_argument& error) {
    throw ToolError(std::string(option) + ": " + error.what());
  }
}

} // namespace

Command AddFfsCommand(CLI::App& app) {
  CLI::App* ffs =
      app.add_subcommand("ffs", "Make the FFS file of a PEIM from its TE or PE32 image");
  // The parser writes into these options after this function has returned, and the returned lambda
  // reads them later still. The lambda's copy of the shared pointer keeps them alive.
  auto options = std::make_shared<FfsOptions>();
  ffs->add_option("image", options->image, "TE or PE32 image; the image section has its form")
      ->required();
  ffs->add_option("-o,--output", options->output, "FFS file to write")->required();
  ffs->add_option("--name", options->name, "file GUID")->capture_default_str();
  ffs->add_option("--ppi", options->ppis, "a PPI GUID the PEIM's dependency expression needs")
      ->capture_default_str();
  ffs->add_option("--image-alignment", options->alignment,
                  "alignment of the image's base in memory")
      ->capture_default_str();
  ffs->add_option("--ui", options->user_interface, "user-interface name")->capture_default_str();
  ffs->add_option("--build-number", options->build_number, "version section build number")
      ->capture_default_str();
  ffs->add_option("--version-text", options->version, "version section string")
      ->capture_default_str();
  return {ffs, [options] {
            PeimFileContents contents;
            // The GUIDs are parsed before the image is read, so a malformed one is reported
            // without touching a file.
            contents.name = GuidOption(options->name, "--name");
            for (const std::string& ppi : options->ppis) {
              contents.needed_ppis.push_back(GuidOption(ppi, "--ppi"));
            }
            contents.image = ReadBinaryFile(options->image);
            contents.image_alignment = options->alignment;
            contents.user_interface = options->user_interface;
            contents.build_number = options->build_number;
            contents.version = options->version;
            // The file is made in full before WriteBinaryFile is entered, so if MakePeimFile
            // throws, nothing is written to the output. ForFile gets the image's path here, not
            // the output's.
            WriteBinaryFile(options->output,
                            ForFile(options->image, [&] { return MakePeimFile(contents); }));
          }};
}

} // namespace fvtool
