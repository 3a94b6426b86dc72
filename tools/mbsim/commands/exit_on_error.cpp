/*
 * Runs a command and turns an Error or a standard exception into one message and an exit status.
 */
#include "tools/mbsim/commands/exit_on_error.h"

#include <exception>

#include "tools/mbsim/commands/exit_status.h"
#include "tools/mbsim/error/error.h"

namespace mbsim {

namespace {

int ExitStatus(Failure failure) {
  switch (failure) {
  case Failure::BadInput:
    return kExitBadInput;
  case Failure::Halted:
    return kExitHalted;
  }
  return kExitBadInput;
}

} // namespace

int ExitOnError(std::ostream& err, const std::function<int()>& command) {
  // Error is matched first because its failure() chooses the status; other standard exceptions
  // count as bad input.
  try {
    return command();
  } catch (const Error& error) {
    err << "mbsim: " << error.what() << "\n";
    return ExitStatus(error.failure());
  } catch (const std::exception& error) {
    err << "mbsim: " << error.what() << "\n";
    return kExitBadInput;
  }
}

} // namespace mbsim
