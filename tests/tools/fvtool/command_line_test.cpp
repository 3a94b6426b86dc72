// The fvtool command line: it makes the module's package end to end, and every malformed input
// ends with "fvtool: FILE: what" and exit status 1, never a crash.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "pi/firmware_volume.h"
#include "tests/common/firmware_fixtures.h"
#include "tools/fvtool/common/bytes.h"

namespace fvtool {
namespace {

// What one run of the tool left behind; status is -1 when the shell did not exit normally, which
// matches no status the tests expect.
struct Outcome {
  int status;
  std::string output; // stdout and stderr
};

// Gives each test a directory of its own and runs the real fvtool binary on files inside it, so
// the tests see just what a user at a shell would: files, text and an exit status.
class CommandLineTest : public testing::Test {
protected:
  void SetUp() override {
    // The process id keeps parallel runs apart and the test name keeps tests of one process apart.
    // A parameterized test's name holds a slash, so the path can be two levels deep and needs
    // create_directories.
    directory_ = std::filesystem::temp_directory_path() /
                 ("fvtool_test_" + std::to_string(::getpid()) + "_" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(directory_);
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::string Path(const std::string& name) const { return (directory_ / name).string(); }

  // Returns the path so that it can go straight into a command. The stream is a temporary, closed
  // at the end of its statement, so the bytes are on disk before fvtool starts.
  std::string Write(const std::string& name, ByteView bytes) const {
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return Path(name);
  }

  // The arguments pass through the shell unquoted, so a path with spaces or shell characters would
  // be split or interpreted. Each run overwrites output.txt, and both streams go there in the
  // order they were written.
  Outcome Run(const std::string& arguments) const {
    const std::string log = Path("output.txt");
    const int status =
        std::system((std::string(FVTOOL_BINARY) + " " + arguments + " >" + log + " 2>&1").c_str());
    std::stringstream output;
    output << std::ifstream(log).rdbuf();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output.str()};
  }

  std::filesystem::path directory_;
};

TEST_F(CommandLineTest, MakesTeFfsAndVolumeAndListsIt) {
  const std::string pe32 = Write("image.efi", firmware_test::MakeTestPe32());
  // Each step reads the file the one before it wrote, so a failed step ends the test here instead
  // of causing misleading failures later.
  ASSERT_EQ(Run("te " + pe32 + " -o " + Path("image.te")).status, 0);
  ASSERT_EQ(Run("ffs " + Path("image.te") + " -o " + Path("image.ffs")).status, 0);
  ASSERT_EQ(Run("build " + Path("image.ffs") + " --base 0xFFF00000 -o " + Path("volume.fv")).status,
            0);
  const Outcome listing = Run("list " + Path("volume.fv"));
  EXPECT_EQ(listing.status, 0);
  EXPECT_NE(listing.output.find("PEIM"), std::string::npos) << listing.output;
  // The commands above gave only an image and a base, so the name and the dependency expression
  // listed here were supplied by fvtool itself.
  EXPECT_NE(listing.output.find("\"MeasuredBootPei\""), std::string::npos);
  EXPECT_NE(listing.output.find("depex: PUSH EFI_PEI_PCD_PPI PUSH TokenPcdPpi AND END"),
            std::string::npos);
  const Outcome file = Run("list " + Path("image.ffs"));
  EXPECT_EQ(file.status, 0);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // check.
  EXPECT_EQ(file.output.rfind("0x0  A0C98B77-CBA5-4BB8-993B-4AF6CE33ECE4  PEIM", 0), 0u)
      << file.output;
  const Outcome json = Run("list --json " + Path("volume.fv"));
  EXPECT_EQ(json.status, 0);
  EXPECT_NE(json.output.find("\"format\": \"TE\""), std::string::npos) << json.output;
}

// build reads its inputs with the reader list uses: an FFS file whose dependency expression holds
// an opcode PEI does not define is refused by both, with the same message.
TEST_F(CommandLineTest, BuildRefusesWhatListRefuses) {
  const std::string pe32 = Write("image.efi", firmware_test::MakeTestPe32());
  ASSERT_EQ(Run("ffs " + pe32 + " -o " + Path("image.ffs")).status, 0);
  std::ifstream in(Path("image.ffs"), std::ios::binary);
  Bytes ffs((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Each PUSH is one opcode byte and a 16-byte GUID, so the AND lies at 24 + 4 + 34 = 62, the 0x3E
  // in the message below.
  constexpr size_t And = 24 + 4 + 2 * 17; // file header, section header, two PUSHes
  // Guards the offset: if the file's layout changes, the test stops here rather than damaging some
  // other byte.
  ASSERT_EQ(ffs.at(And), 0x03);
  ffs[And] = 0x7F;
  // Without fresh checksums the reader would refuse the file for its checksum and never reach the
  // opcode.
  firmware_test::RepairFileChecksums(ffs, 0);
  const std::string input = Write("bad.ffs", ffs);
  const std::string message =
      "fvtool: " + input + ": at offset 0x3E: dependency expression opcode is not a PEI opcode\n";
  const Outcome list = Run("list " + input);
  EXPECT_EQ(list.status, 1);
  EXPECT_EQ(list.output, message);
  const Outcome build = Run("build " + input + " --base 0xFFF00000 -o " + Path("volume.fv"));
  EXPECT_EQ(build.status, 1);
  EXPECT_EQ(build.output, message);
  // A refused input must not leave a volume behind that a later step could pick up.
  EXPECT_FALSE(std::filesystem::exists(Path("volume.fv")));
}

// One malformed input and the command that must refuse it. The input is a function, so its bytes
// are made when the test runs and not while the suite is being registered.
struct BadInput {
  const char* name;
  const char* command; // FILE stands for the written input
  std::function<Bytes()> input;
  const char* message;
};

class CommandLineErrorTest : public CommandLineTest,
                             public testing::WithParamInterface<BadInput> {};

TEST_P(CommandLineErrorTest, NamesTheFileAndWhatIsWrong) {
  const std::string input = Write("input.bin", GetParam().input());
  std::string command = GetParam().command;
  // Every command must contain FILE; without it find returns npos and replace throws
  // std::out_of_range.
  command.replace(command.find("FILE"), 4, input);
  const Outcome outcome = Run(command + " -o " + Path("out.bin"));
  EXPECT_EQ(outcome.status, 1) << outcome.output;
  // The start of the output is matched exactly, while the case's message may stand anywhere after
  // it, so an offset in front of it does not matter.
  EXPECT_EQ(outcome.output.rfind("fvtool: " + input + ": ", 0), 0u) << outcome.output;
  EXPECT_NE(outcome.output.find(GetParam().message), std::string::npos) << outcome.output;
}

// Keeps the first `size` bytes; a size beyond the end would pad with zeros instead.
Bytes Truncated(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// The inputs fail at different depths: no signature at all, headers that describe more than the
// 0x180 bytes left, no bytes, a file header of zeros, and three bytes of 0x4D, which begin like MZ
// but never complete it.
INSTANTIATE_TEST_SUITE_P(
    Inputs, CommandLineErrorTest,
    testing::Values(BadInput{"TeOfGarbage", "te FILE", [] { return Bytes(100, 0x41); },
                             "not a PE32 image: no MZ signature"},
                    BadInput{"TeOfTruncatedImage", "te FILE",
                             [] { return Truncated(firmware_test::MakeTestPe32(), 0x180); },
                             "exceeds the image"},
                    BadInput{"FfsOfEmptyFile", "ffs FILE", [] { return Bytes(); },
                             "image signature"},
                    BadInput{"BuildOfGarbage", "build --base 0 FILE", [] { return Bytes(30, 0); },
                             "marks its header invalid"},
                    BadInput{"RebaseOfGarbage", "rebase --address 0x1000 FILE",
                             [] { return Bytes(3, 0x4D); }, "not a PE32 or TE image"}),
    [](const auto& info) { return info.param.name; });

TEST_F(CommandLineTest, ListOfAMalformedVolumeNamesItAndExitsWithOne) {
  Bytes volume(100, 0xFF);
  // The signature at offset 40 gets the input read as a volume. The other bytes stay 0xFF,
  // including the revision byte at offset 55, which is the 0x37 in the expected message.
  WriteAt(std::span(volume), 40, pi::EFI_FVH_SIGNATURE);
  const std::string input = Write("volume.fv", volume);
  const Outcome outcome = Run("list " + input);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.output,
            "fvtool: " + input + ": at offset 0x37: volume header revision is not 2\n");
}

TEST_F(CommandLineTest, AMissingFileIsNamed) {
  const Outcome outcome = Run("list " + Path("absent.fv"));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.output.find(Path("absent.fv") + ": cannot open"), std::string::npos);
}

} // namespace
} // namespace fvtool
