// The one place where an error ends mbsim: a command runs, and the mbsim::Error it throws is told
// on the error stream as "mbsim: FILE: ..." and becomes the exit status of its failure. Anything
// else a command throws still ends with a message and a non-zero status rather than an abort.
#pragma once

#include <functional>
#include <ostream>

namespace mbsim {

// The command's own exit status, or the error's.
int ExitOnError(std::ostream& err, const std::function<int()>& command);

} // namespace mbsim
