// mbsim's one error: the message a user reads names the file and the place in it in one form for
// every kind of place, a scenario's values build the JSON pointer as the error passes up through
// them, and the file is named once, by the caller that opened it.
#include <functional>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "tools/mbsim/commands/exit_on_error.h"
#include "tools/mbsim/commands/exit_status.h"
#include "tools/mbsim/error/error.h"

namespace {

// One error, already built, and the whole text its what() must give. The name becomes part of the
// test's name, so it may hold only letters, digits and underscores.
struct Rendering {
  const char* name;
  mbsim::Error error;
  const char* message;
};

class ErrorMessage : public testing::TestWithParam<Rendering> {};

// Compares the whole string, so a stray separator or a place left out fails as surely as a wrong
// problem text.
TEST_P(ErrorMessage, NamesTheFileAndThePlace) {
  EXPECT_STREQ(GetParam().error.what(), GetParam().message);
}

// A line number is joined to the file by a bare colon and in decimal, an offset is in hex after
// its own word. An empty pointer means the whole document and must leave no empty part between
// file and problem; without a file the text starts at the pointer.
INSTANTIATE_TEST_SUITE_P(
    Places, ErrorMessage,
    testing::Values(
        Rendering{"WholeFile", mbsim::FileError("a.json", "cannot open the scenario file"),
                  "a.json: cannot open the scenario file"},
        Rendering{"Line", mbsim::FileError("d.txt", mbsim::LineNumber{12}, "unknown dump line"),
                  "d.txt:12: unknown dump line"},
        Rendering{"Offset", mbsim::FileError("boot.log", mbsim::ByteOffset{0x1c}, "truncated"),
                  "boot.log: offset 0x1c: truncated"},
        Rendering{"Pointer", mbsim::JsonError("/tpm/banks/2", "unknown value").InFile("a.json"),
                  "a.json: /tpm/banks/2: unknown value"},
        Rendering{"DocumentItself", mbsim::JsonError("", "expected an object").InFile("a.json"),
                  "a.json: expected an object"},
        Rendering{"NoFileYet", mbsim::JsonError("/flash/size", "too small"),
                  "/flash/size: too small"},
        Rendering{"NoPlace", mbsim::Error("no HOB-list dump given"), "no HOB-list dump given"}),
    [](const testing::TestParamInfo<Rendering>& info) { return info.param.name; });

// Each Within puts its step in front of what is there: /slot becomes /0/slot, then
// /components/0/slot. The innermost value therefore has to be added first, as happens when an
// error passes outward.
TEST(Error, ValuesAddTheirStepsToThePointerFromTheInside) {
  const mbsim::Error error =
      mbsim::JsonError("/slot", "value 32 out of range").Within("0").Within("components");
  EXPECT_EQ(error.pointer(), "/components/0/slot");
  EXPECT_EQ(error.problem(), "value 32 out of range");
  // In a JSON pointer a slash inside a key is written ~1 and a tilde ~0, so this key stays one
  // step instead of splitting in two.
  EXPECT_EQ(mbsim::JsonError("", "x").Within("a/b~c").pointer(), "/a~1b~0c");
}

// InFile fills in a file only where none is set, so an outer caller can apply it to any error
// without hiding the file that is really at fault.
TEST(Error, TheFileItNamesFirstStays) {
  const mbsim::Error error = mbsim::FileError("flash.bin", "the flash image is empty");
  EXPECT_STREQ(error.InFile("scenario.json").what(), "flash.bin: the flash image is empty");
  EXPECT_EQ(mbsim::Error("x").InFile("scenario.json").file(), "scenario.json");
}

// A command that either returns its status or throws, with the status and the complete error
// output expected of it.
struct Exit {
  const char* name;
  std::function<int()> command;
  int status;
  const char* err;
};

class ExitOnError : public testing::TestWithParam<Exit> {};

TEST_P(ExitOnError, TellsTheErrorOnceAndGivesItsStatus) {
  std::ostringstream err;
  EXPECT_EQ(mbsim::ExitOnError(err, GetParam().command), GetParam().status);
  EXPECT_EQ(err.str(), GetParam().err);
}

// A returned status passes through with nothing written, even when it is not success. A thrown
// error gives one line after the mbsim prefix, and an exception of another type, here
// std::length_error, counts as bad input.
INSTANTIATE_TEST_SUITE_P(
    Commands, ExitOnError,
    testing::Values(Exit{"Finished", [] { return mbsim::kExitMismatch; }, mbsim::kExitMismatch, ""},
                    Exit{"BadInput",
                         []() -> int {
                           // A body that only throws would deduce void, which std::function<int()>
                           // does not take, hence the written return type.
                           throw mbsim::FileError("d.txt", mbsim::LineNumber{3}, "bad line");
                         },
                         mbsim::kExitBadInput, "mbsim: d.txt:3: bad line\n"},
                    Exit{"Halted",
                         []() -> int {
                           // The Failure argument selects the halted status; the message keeps the
                           // same form as for bad input.
                           throw mbsim::FileError("a.json", "the startup ACM halted the boot",
                                                  mbsim::Failure::Halted);
                         },
                         mbsim::kExitHalted, "mbsim: a.json: the startup ACM halted the boot\n"},
                    Exit{"AnythingElse", []() -> int { throw std::length_error("vector"); },
                         mbsim::kExitBadInput, "mbsim: vector\n"}),
    [](const testing::TestParamInfo<Exit>& info) { return info.param.name; });

} // namespace
