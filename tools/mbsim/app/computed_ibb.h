// The IBB digests a scenario marks "computed": taken over the finished flash, then written into
// the Boot Policy Manifest in place of their placeholders.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/mbsim/app/scenario.h"

namespace mbsim {

// The digest of the IBB: its segments whose flags bit 0 is clear (the hashed ones), in order,
// read from the flash image that ends at 0xFFFFFFFF. Throws ScenarioError for a segment outside
// the image.
std::vector<uint8_t> IbbDigest(const sim::IbbElement& ibb, uint16_t algorithm,
                               const std::vector<uint8_t>& image);

// Fills the computed digests of boot_guard.computed_ibb and writes the Boot Policy Manifest into
// the image again (its size does not change).
void WriteComputedIbbDigests(const BootGuardSetup& boot_guard, std::vector<uint8_t>& image);

} // namespace mbsim
