// What mbsim checks of a scenario before any regular expression runs over it (its own checks of
// integers written as strings, and valijson's "pattern"): how deep the values nest, how long a
// string is where the schema gives a pattern and a "maxLength", and the byte strings, whose
// format ("hex-bytes") no pattern states. A backtracking matcher such as std::regex recurses once
// a character, so a long string or a deep document would otherwise overflow the stack.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/mbsim/scenario/scenario_schema.h"

namespace mbsim {

// No scenario key lies deeper than six containers; the limit leaves room and keeps every walk of
// a document (these checks, valijson, the mapping) to a few frames of stack.
inline constexpr size_t kMaxScenarioNesting = 16;

// Throws an mbsim::Error naming the JSON pointer of the first value nested too deep, of a string
// longer than its place takes, or of a byte string that is not hexadecimal digit pairs.
void CheckBeforePatterns(const nlohmann::json& document);

// A value as a message quotes it: its JSON text, or for a long one its start and its size.
std::string Shown(const nlohmann::json& value);

} // namespace mbsim
