// The reference-values file (docs/linux.md): JSON that an attestation server is given for a
// firmware release. Written by `mbsim reference`, read by the verifier, which checks every value
// it uses and names the JSON pointer of the first one it cannot use.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tools/mbsim/reference/reference_values.h"

namespace mbsim {

// The value of the file's "format" key; a file with another is refused.
inline constexpr const char* kReferenceFormat = "measured-boot reference values 1";

nlohmann::ordered_json ReferenceToJson(const ReferenceValues& reference);

// Throws mbsim::Error (with the JSON pointer of the value, or for the text as a whole) for text
// that is not such a file, and for a bank whose events do not replay to its PCR values. The
// caller names the file.
ReferenceValues ReferenceFromJsonText(std::string_view text);

} // namespace mbsim
