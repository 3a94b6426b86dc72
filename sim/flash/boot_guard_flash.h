// A complete set of Boot Guard structures for a flash image: the FIT with its startup ACM, Key
// Manifest and Boot Policy Manifest entries, placed at fixed addresses of the top 1 MiB, and the
// IBB digests taken over the finished flash.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/flash/boot_guard_manifests.h"
#include "sim/flash/fit.h"
#include "sim/flash/flash_image.h"

namespace sim {

struct BootGuardFlashLayout {
  uint32_t acm = 0xFFFC0000;
  uint32_t key_manifest = 0xFFFD0000;
  uint32_t boot_policy_manifest = 0xFFFD1000;
  uint32_t fit = 0xFFFE0000;
};

// An IBB element listing a placeholder digest of the IBB in each of SHA-1, SHA-256, SHA-384,
// SHA-512 and SM3_256 (BootGuardFlash computes all five over the finished flash by default).
IbbElement DefaultIbbElement();

// What a planned FIT entry points at: a fixed address, or one of the structures built here, whose
// address (and, for a manifest, size) the entry then takes.
enum class FitTarget : uint8_t { Address, StartupAcm, KeyManifest, BootPolicyManifest };

struct PlannedFitEntry {
  FitEntry entry;
  FitTarget target = FitTarget::Address;
  bool size_from_target = true; // a manifest target's size replaces entry.size
};

// IBB digests taken over the finished flash: the IBB element as built (placeholder bytes at those
// entries; its bytes are the Boot Policy Manifest's first element) and the entries' indices.
struct ComputedIbbDigests {
  IbbElement ibb;
  std::vector<size_t> entries;
};

// A further startup ACM in flash, which FIT entries reach by its address.
struct PlacedAcm {
  uint32_t address = 0;
  StartupAcmHeader header;
};

struct BootGuardFlash {
  StartupAcmHeader acm;
  std::vector<PlacedAcm> more_acms;
  // The FIT entry's processor match (version 0x0200), or none for a version-0x0100 entry.
  std::optional<AcmProcessorMatch> acm_match{};
  KeyManifest key_manifest;
  BootPolicyManifest boot_policy_manifest;
  BootGuardFlashLayout layout;
  // The FIT's entries in order; none: the startup ACM, Key Manifest and Boot Policy Manifest
  // entries.
  std::optional<std::vector<PlannedFitEntry>> fit_entries{};
  // The FIT's header fields; its entries are the ones above.
  Fit fit_header;
  std::optional<ComputedIbbDigests> computed_ibb{};

  // A manifest with the default IBB element, a TXT, a platform-config and a manufacturer element.
  BootGuardFlash();
  // Places every structure and the FIT pointer.
  void PlaceInto(FlashImage& flash) const;
  // Places every structure and the FIT pointer, then fills the computed IBB digests from the
  // image as it then is.
  void PlaceFinished(FlashImage& flash) const;
  // Fills the computed IBB digests from the finished image (the bytes that end at 0xFFFFFFFF) and
  // writes the Boot Policy Manifest into it again (its size does not change). Throws
  // std::invalid_argument for a hashed IBB segment outside the image.
  void WriteComputedIbbDigests(std::vector<uint8_t>& image) const;
};

} // namespace sim
