/*
 * Places a startup ACM, the two manifests and a FIT in a flash image and fills in the IBB digests.
 * PlaceInto writes the structures with the digests they were given. PlaceFinished calls it first,
 * then has WriteComputedIbbDigests hash a copy of the image and rewrite the Boot Policy Manifest,
 * and patches that copy back. The order matters because a hashed segment may cover bytes that
 * PlaceInto writes, such as the FIT pointer.
 */
#include "sim/flash/boot_guard_flash.h"

#include <algorithm>
#include <stdexcept>

#include "sim/crypto/digest.h"

namespace sim {

namespace {

// One past the last flash byte. It needs 64 bits, as the value does not fit in a uint32_t.
constexpr uint64_t kFlashEnd = 0x100000000ull;

// The digest of the IBB: its segments whose flags bit 0 is clear (the hashed ones), in order.
std::vector<uint8_t> DigestOfIbb(const IbbElement& ibb, uint16_t algorithm,
                                 const std::vector<uint8_t>& image) {
  // The image ends at 4 GiB, so a 1 MiB image starts at 0xFFF00000 and a segment at 0xFFFF0000
  // begins at offset 0xF0000.
  const uint64_t base = kFlashEnd - image.size();
  std::vector<uint8_t> hashed;
  for (const IbbSegment& segment : ibb.segments) {
    if ((segment.flags & 1) != 0) {
      continue;
    }
    // The sum is widened first: 0xFFFF0000 + 0x10000 would wrap to 0 in 32 bits, while here it
    // equals kFlashEnd and is accepted.
    if (segment.base < base || uint64_t{segment.base} + segment.size > kFlashEnd) {
      throw std::invalid_argument("a hashed IBB segment lies outside the flash");
    }
    const auto begin = image.begin() + static_cast<std::ptrdiff_t>(segment.base - base);
    hashed.insert(hashed.end(), begin, begin + segment.size);
  }
  return ComputeDigest(algorithm, hashed);
}

} // namespace

// The placeholders have the real digest lengths, so replacing them later does not move anything in
// the manifest. The constructor refers to these entries by index, so their order and count must
// stay in step with it.
IbbElement DefaultIbbElement() {
  IbbElement element;
  element.digests = {
      {pi::TPM_ALG_SHA1, PatternBytes(0x1B1, 20)},    {pi::TPM_ALG_SHA256, PatternBytes(0x1B2, 32)},
      {pi::TPM_ALG_SHA384, PatternBytes(0x1B3, 48)},  {pi::TPM_ALG_SHA512, PatternBytes(0x1B4, 64)},
      {pi::TPM_ALG_SM3_256, PatternBytes(0x1B5, 32)},
  };
  return element;
}

BootGuardFlash::BootGuardFlash() {
  // The IBB element has to come first, because WriteComputedIbbDigests replaces elements.front().
  boot_policy_manifest.elements = {DefaultIbbElement().Bytes(), TxtElement{}.Bytes(),
                                   PlatformConfigElement{}.Bytes(), ManufacturerElement{}.Bytes()};
  key_manifest.signature_block =
      ManifestSignatureBlock::Rsa(3072, 3072, pi::TPM_ALG_RSASSA, 0x4B4D);
  boot_policy_manifest.signature_block =
      ManifestSignatureBlock::Rsa(3072, 3072, pi::TPM_ALG_RSAPSS, 0x4250);
  // The manifest lists the digests of the IBB as the finished flash holds it, as a platform's
  // build would: the startup ACM measures the same bytes.
  computed_ibb = ComputedIbbDigests{DefaultIbbElement(), {0, 1, 2, 3, 4}};
}

void BootGuardFlash::PlaceInto(FlashImage& flash) const {
  const std::vector<uint8_t> acm_bytes = acm.Bytes();
  const std::vector<uint8_t> km_bytes = key_manifest.Bytes();
  const std::vector<uint8_t> bpm_bytes = boot_policy_manifest.Bytes();
  flash.Place(layout.acm, acm_bytes);
  for (const PlacedAcm& more : more_acms) {
    flash.Place(more.address, more.header.Bytes());
  }
  flash.Place(layout.key_manifest, km_bytes);
  flash.Place(layout.boot_policy_manifest, bpm_bytes);

  // Only the header fields of fit_header are used; entries set in it are discarded.
  Fit fit = fit_header;
  fit.entries.clear();
  if (!fit_entries) {
    fit.entries.push_back(acm_match ? FitEntry::StartupAcm(layout.acm, *acm_match)
                                    : FitEntry::StartupAcm(layout.acm));
    fit.entries.push_back(FitEntry::Manifest(kFitTypeKeyManifest, layout.key_manifest,
                                             static_cast<uint32_t>(km_bytes.size())));
    fit.entries.push_back(FitEntry::Manifest(kFitTypeBootPolicyManifest,
                                             layout.boot_policy_manifest,
                                             static_cast<uint32_t>(bpm_bytes.size())));
  } else {
    for (const PlannedFitEntry& planned : *fit_entries) {
      FitEntry entry = planned.entry;
      // Changes the local copy of the planned entry. The startup ACM passes no bytes, because the
      // size field of its entry can hold processor match values, which a length would overwrite.
      const auto take = [&](uint32_t address, const std::vector<uint8_t>* bytes) {
        entry.address = address;
        if (bytes && planned.size_from_target) {
          entry.size = static_cast<uint32_t>(bytes->size());
        }
      };
      switch (planned.target) {
      case FitTarget::Address:
        break;
      case FitTarget::StartupAcm:
        take(layout.acm, nullptr);
        break;
      case FitTarget::KeyManifest:
        take(layout.key_manifest, &km_bytes);
        break;
      case FitTarget::BootPolicyManifest:
        take(layout.boot_policy_manifest, &bpm_bytes);
        break;
      }
      fit.entries.push_back(entry);
    }
  }
  PlaceFit(flash, layout.fit, fit);
}

void BootGuardFlash::PlaceFinished(FlashImage& flash) const {
  PlaceInto(flash);
  // The digests are worked out on a copy, so if a segment is refused the flash keeps what
  // PlaceInto wrote.
  std::vector<uint8_t> bytes = flash.Bytes();
  WriteComputedIbbDigests(bytes);
  flash.Patch(flash.Base(), bytes);
}

void BootGuardFlash::WriteComputedIbbDigests(std::vector<uint8_t>& image) const {
  if (!computed_ibb) {
    return;
  }
  IbbElement ibb = computed_ibb->ibb;
  // The image stays unchanged during this loop, so the digests all cover the same bytes. Each
  // index must be below ibb.digests.size().
  for (size_t entry : computed_ibb->entries) {
    ibb.digests[entry].digest = DigestOfIbb(ibb, ibb.digests[entry].algorithm, image);
  }
  BootPolicyManifest bpm = boot_policy_manifest;
  bpm.elements.front() = ibb.Bytes();
  const std::vector<uint8_t> bytes = bpm.Bytes();
  // With a 1 MiB image and the default layout this is 0xFFFD1000 - 0xFFF00000 = 0xD1000.
  const uint64_t offset = layout.boot_policy_manifest - (kFlashEnd - image.size());
  std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
}

} // namespace sim
