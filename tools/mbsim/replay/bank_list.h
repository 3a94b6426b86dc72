// The banks of a bank mask by name, as reports and messages list them: "sha1 sha256", or "none".
#pragma once

#include <cstdint>
#include <string>

namespace mbsim {

std::string BankList(uint32_t mask);

} // namespace mbsim
