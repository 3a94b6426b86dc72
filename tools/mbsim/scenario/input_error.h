// mbsim's own error for an input it cannot use: the message names the file and what is wrong.
#pragma once

#include <stdexcept>

namespace mbsim {

class InputError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

} // namespace mbsim
