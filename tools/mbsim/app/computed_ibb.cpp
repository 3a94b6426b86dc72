/*
 * Hashes the IBB segments out of a flash image mapped so that it ends at 4 GiB, and patches the
 * resulting digests into the manifest inside that image.
 */
#include "tools/mbsim/app/computed_ibb.h"

#include <algorithm>
#include <string>

#include "sim/crypto/digest.h"
#include "tools/mbsim/app/scenario_error.h"

namespace mbsim {

std::vector<uint8_t> IbbDigest(const sim::IbbElement& ibb, uint16_t algorithm,
                               const std::vector<uint8_t>& image) {
  // A 16 MiB image gives base 0xFF000000, so a segment at 0xFFFF0000 starts at index 0xFF0000.
  const uint64_t base = 0x100000000ull - image.size();
  std::vector<uint8_t> hashed;
  for (size_t i = 0; i < ibb.segments.size(); ++i) {
    const sim::IbbSegment& segment = ibb.segments[i];
    if ((segment.flags & 1) != 0) {
      continue;
    }
    // The sum is taken in 64 bits: 0xFFFF0000 + 0x10000 reaches exactly 4 GiB and is allowed,
    // where 32 bits would wrap to 0.
    if (segment.base < base || uint64_t{segment.base} + segment.size > 0x100000000ull) {
      throw ScenarioError("/boot_guard/boot_policy_manifest/ibb/segments/" + std::to_string(i),
                          "a hashed IBB segment lies outside the " + std::to_string(image.size()) +
                              "-byte flash");
    }
    const auto begin = image.begin() + static_cast<ptrdiff_t>(segment.base - base);
    hashed.insert(hashed.end(), begin, begin + segment.size);
  }
  return sim::ComputeDigest(algorithm, hashed);
}

void WriteComputedIbbDigests(const BootGuardSetup& boot_guard, std::vector<uint8_t>& image) {
  // Works on copies, so `boot_guard` keeps its placeholders; only the image changes, after all
  // digests are computed.
  sim::IbbElement ibb = boot_guard.computed_ibb->ibb;
  for (size_t entry : boot_guard.computed_ibb->entries) {
    ibb.digests[entry].digest = IbbDigest(ibb, ibb.digests[entry].algorithm, image);
  }
  sim::BootPolicyManifest bpm = boot_guard.flash.boot_policy_manifest;
  // The IBB element has to be the manifest's first element, since that one is replaced.
  bpm.elements.front() = ibb.Bytes();
  const std::vector<uint8_t> bytes = bpm.Bytes();
  const uint64_t offset =
      boot_guard.flash.layout.boot_policy_manifest - (0x100000000ull - image.size());
  std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<ptrdiff_t>(offset));
}

} // namespace mbsim
