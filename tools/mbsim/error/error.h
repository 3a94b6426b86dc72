// mbsim's one error: the file it is about, where in that file (a JSON pointer into a scenario, a
// line of a HOB-list dump, an offset into a binary file) and what is wrong there. A reader that
// does not know its file's name throws the error without one, and the caller that opened the
// file names it (InFile); a scenario's values add the steps of their JSON pointer as the error
// passes up through them (Within). The command line turns an error into its message and exit
// status in one place (commands/exit_on_error.h).
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <variant>

namespace mbsim {

// What the error stops: an input or output file mbsim cannot use, or a simulated platform that
// halted before the module ran. Each has its exit status.
enum class Failure { BadInput, Halted };

// A place in a JSON document, RFC 6901: "/tpm/banks/2"; empty for the document itself.
struct JsonPointer {
  std::string text;
};
// A line of a text file, from 1.
struct LineNumber {
  size_t number;
};
// A byte offset into a binary file.
struct ByteOffset {
  size_t bytes;
};
// Where in its file an error is; nothing for the file as a whole.
using Place = std::variant<std::monostate, JsonPointer, LineNumber, ByteOffset>;

class Error : public std::exception {
public:
  // An error about no file (yet).
  explicit Error(std::string problem, Failure failure = Failure::BadInput);
  Error(std::optional<std::string> file, Place at, std::string problem,
        Failure failure = Failure::BadInput);

  // "FILE: /tpm/banks/2: problem", "FILE:12: problem", "FILE: offset 0x1c: problem",
  // "FILE: problem"; without a file the same, less "FILE: ".
  const char* what() const noexcept override { return text_.c_str(); }
  Failure failure() const { return failure_; }
  const std::optional<std::string>& file() const { return file_; }
  const std::string& problem() const { return problem_; }
  // The JSON pointer of the value it is about; empty for an error of another place.
  std::string pointer() const;

  // The same error seen from the value that holds the one it is about at token (an object's key
  // or an array's index): the pointer gains that step at its front.
  Error Within(const std::string& token) const;
  // The same error about file, unless it names a file already.
  Error InFile(const std::string& file) const;

private:
  std::optional<std::string> file_;
  Place at_;
  std::string problem_;
  Failure failure_;
  std::string text_;
};

Error FileError(std::string file, std::string problem, Failure failure = Failure::BadInput);
Error FileError(std::string file, LineNumber line, std::string problem);
Error FileError(std::string file, ByteOffset offset, std::string problem);
// A value of a scenario document whose file the caller names.
Error JsonError(std::string pointer, std::string problem);

// A JSON pointer one step further: to the value at key (escaped as RFC 6901 asks) or at index.
std::string ChildPointer(const std::string& pointer, const std::string& key);
std::string ChildPointer(const std::string& pointer, size_t index);

} // namespace mbsim
