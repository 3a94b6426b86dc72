/*
 * Plays the startup ACM against a TPM engine and a flash image. RunStartupAcm decides from the
 * registers whether to do nothing, resume the TPM or measure. To measure, it walks the FIT to the
 * ACM and the Boot Policy Manifest, starts the TPM, reads the version and the IBB from flash and
 * extends PCR 0 twice. Flash reads go through FlashView, which throws on an address outside the
 * image, and Send throws on a TPM error, so either one ends the run. The report returned records
 * what was extended.
 */
#include "sim/bootguard/startup_acm.h"

#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "pi/tpm_algorithms.h"
#include "sim/crypto/digest.h"
#include "sim/tpm/engine/engine_commands.h"
#include "sim/tpm/engine/tpm2_wire.h"

namespace sim {

namespace {

// Reads of the flash image by physical address.
class FlashView {
public:
  // The image ends at 4 GiB, so its size fixes its base: 16 MiB starts at 0xFF000000.
  explicit FlashView(std::span<const uint8_t> bytes)
      : bytes_(bytes), base_(0x100000000ull - bytes.size()) {}

  std::span<const uint8_t> Bytes(uint64_t address, size_t length) const {
    // The length is compared with the space left below 4 GiB, not added to the address, so a huge
    // length cannot wrap past the check.
    if (address < base_ || address >= 0x100000000ull || length > 0x100000000ull - address) {
      throw std::runtime_error("startup ACM: flash structure outside the image");
    }
    return bytes_.subspan(address - base_, length);
  }
  uint64_t Read(uint64_t address, unsigned width) const {
    uint64_t value = 0;
    const auto bytes = Bytes(address, width);
    for (unsigned i = 0; i < width; ++i) {
      value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    }
    return value;
  }
  uint8_t U8(uint64_t a) const { return static_cast<uint8_t>(Read(a, 1)); }
  uint16_t U16(uint64_t a) const { return static_cast<uint16_t>(Read(a, 2)); }
  uint32_t U32(uint64_t a) const { return static_cast<uint32_t>(Read(a, 4)); }

private:
  std::span<const uint8_t> bytes_;
  uint64_t base_;
};

// FIT walk: the startup ACM for this processor and the first Boot Policy Manifest.
struct FitFindings {
  std::optional<uint32_t> acm;
  std::optional<uint32_t> bpm;
};

// Compares the processor signature with a FIT entry under the entry's own masks. Byte 8 holds
// model and family, byte 9 the type and extended model, and byte 15 the extended family with its
// mask in the high nibble. For signature 0x000906EA and full masks, the shifts give 0x6E, 0x90 and
// 0, so an entry with bytes 0x6E, 0x90 and 0xF0 fits.
bool AcmEntryFits(const FlashView& flash, uint64_t entry, uint32_t signature) {
  const uint8_t v1 = flash.U8(entry + 8);
  const uint8_t v2 = flash.U8(entry + 9);
  const uint8_t m1 = flash.U8(entry + 10);
  const uint8_t m2 = flash.U8(entry + 11);
  const uint8_t x = flash.U8(entry + 15);
  const uint32_t family_model = (signature >> 4) & m1;
  const uint32_t type_ext_model = (signature >> 12) & m2;
  return family_model == v1 && (type_ext_model & 0x03) == (v2 & 0x0Fu) &&
         (type_ext_model & 0xF0) == (v2 & 0xF0u) && ((x >> 4) & (signature >> 20)) == (x & 0x0Fu);
}

FitFindings WalkFit(const FlashView& flash, uint32_t signature) {
  FitFindings found;
  // The eight bytes at 0xFFFFFFC0 are a pointer to the table, not the table itself.
  const uint64_t fit = flash.Read(0xFFFFFFC0, 8);
  if (flash.U32(fit) != 0x5449465F || flash.U32(fit + 4) != 0x2020205F) {
    throw std::runtime_error("startup ACM: no FIT");
  }
  const uint32_t count = flash.U32(fit + 8) & 0xFFFFFF;
  std::optional<uint32_t> fallback;
  // Entry 0 is the table's header and is included in the count, so the walk starts at 1.
  for (uint32_t i = 1; i < count; ++i) {
    const uint64_t entry = fit + 16ull * i;
    const uint8_t type = flash.U8(entry + 14) & 0x7F;
    const uint16_t version = flash.U16(entry + 12);
    if (type == 0x02 && !found.acm) {
      // A version 0x0100 entry is taken without a signature check, but only as a fallback; the
      // last one seen is kept until a version 0x0200 entry matches. That first match wins even if
      // a fallback came before it.
      if (version == 0x0100) {
        fallback = flash.U32(entry);
      } else if (version == 0x0200 && AcmEntryFits(flash, entry, signature)) {
        found.acm = flash.U32(entry);
      }
    } else if (type == 0x0C && !found.bpm) {
      found.bpm = flash.U32(entry);
    }
  }
  if (!found.acm) {
    found.acm = fallback;
  }
  return found;
}

// The IBB as the flash holds it: the hashed segments (flags bit 0 clear) of the manifest's IBB
// element, in order, as views of the flash (segments may overlap and repeat).
std::vector<std::span<const uint8_t>> IbbSegments(const FlashView& flash, uint32_t bpm) {
  if (flash.U32(bpm) != 0x43415F5F || flash.U32(bpm + 4) != 0x5F5F5042) {
    throw std::runtime_error("startup ACM: no Boot Policy Manifest");
  }
  const uint64_t ibb = bpm + 20ull;
  if (flash.U32(ibb) != 0x42495F5F || flash.U32(ibb + 4) != 0x5F5F5342) {
    throw std::runtime_error("startup ACM: no IBB element");
  }
  // Variable-length parts precede the segment count, so each position depends on a size read from
  // flash. With 0 at ibb + 62, a list size of 40 and 0 at obb + 2, the list starts at ibb + 68,
  // obb is ibb + 108 and the count is at ibb + 115.
  const uint64_t list = ibb + 68 + flash.U16(ibb + 62);
  const uint64_t obb = list + flash.U16(list);
  uint64_t at = obb + 4 + flash.U16(obb + 2) + 3;
  const uint8_t count = flash.U8(at);
  at += 1;
  std::vector<std::span<const uint8_t>> segments;
  for (uint8_t i = 0; i < count; ++i, at += 12) {
    if ((flash.U16(at + 2) & 1) != 0) {
      continue;
    }
    // A segment outside the image throws here, even one of length zero. The spans point into the
    // caller's flash and stay valid only as long as it does.
    segments.push_back(flash.Bytes(flash.U32(at + 4), flash.U32(at + 8)));
  }
  return segments;
}

// The manifest's IBB digests: for each algorithm its first entry, the digest cut or zero-padded
// to the algorithm's size.
std::map<uint16_t, std::vector<uint8_t>> ManifestIbbDigests(const FlashView& flash, uint32_t bpm) {
  if (flash.U32(bpm) != 0x43415F5F || flash.U32(bpm + 4) != 0x5F5F5042) {
    throw std::runtime_error("startup ACM: no Boot Policy Manifest");
  }
  const uint64_t ibb = bpm + 20ull;
  if (flash.U32(ibb) != 0x42495F5F || flash.U32(ibb + 4) != 0x5F5F5342) {
    throw std::runtime_error("startup ACM: no IBB element");
  }
  uint64_t at = ibb + 68 + flash.U16(ibb + 62);
  const uint16_t count = flash.U16(at + 2);
  // The list opens with its total size and its entry count, two bytes each; the entries follow.
  at += 4;
  std::map<uint16_t, std::vector<uint8_t>> digests;
  for (uint16_t i = 0; i < count; ++i) {
    const uint16_t algorithm = flash.U16(at);
    const uint16_t size = flash.U16(at + 2);
    const auto bytes = flash.Bytes(at + 4, size);
    digests.try_emplace(algorithm, bytes.begin(), bytes.end());
    // The step uses the entry's own size, so an unknown or repeated algorithm is still passed
    // correctly: a 32-byte digest advances 36 bytes.
    at += 4ull + size;
  }
  return digests;
}

// For commands whose failure must stop the boot. The S3 resume calls the engine directly, because
// there a refusal is only reported.
void Send(TpmEngine& engine, uint8_t locality, const std::vector<uint8_t>& command) {
  const std::vector<uint8_t> response = engine.Execute(locality, command);
  const uint32_t rc = tpm2::CodeField(response);
  if (rc != tpm2::kRcSuccess) {
    throw std::runtime_error("startup ACM: " + tpm2::CommandName(tpm2::CodeField(command)) +
                             " failed, rc " + std::to_string(rc));
  }
}

uint32_t ActiveBanks(TpmEngine& engine) {
  uint32_t mask = 0;
  for (const uint16_t algorithm : AllocatedBanks(engine)) {
    // An allocated bank that the algorithm table does not know adds no bit, and so is never
    // extended by the ACM.
    if (const pi::HashAlgorithm* bank = pi::FindAlgorithmById(algorithm)) {
      mask |= bank->Bank;
    }
  }
  return mask;
}

void ExtendPcr0(TpmEngine& engine, uint8_t locality, const std::vector<AcmDigest>& digests) {
  if (digests.empty()) {
    return;
  }
  tpm2::Writer extend(tpm2::kStSessions, tpm2::kCcPcrExtend);
  // Handle 0 is PCR 0. All banks travel in one command, so each event extends every listed bank
  // together.
  extend.U32(0).EmptyPasswordAuthorization().U32(static_cast<uint32_t>(digests.size()));
  for (const AcmDigest& d : digests) {
    extend.U16(d.algorithm).Bytes(d.digest);
  }
  Send(engine, locality, extend.Finish());
}

} // namespace

std::vector<uint8_t> ScrtmVersionText(std::span<const uint8_t> date_and_svn) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::vector<uint8_t> text;
  for (const uint8_t byte : date_and_svn) {
    // The byte 0x2A becomes 32 00 41 00, the UTF-16LE text "2A". Six input bytes give 24 bytes,
    // and the NUL makes 26.
    for (const char digit : {kHex[byte >> 4], kHex[byte & 0x0F]}) {
      text.push_back(static_cast<uint8_t>(digit));
      text.push_back(0);
    }
  }
  text.push_back(0);
  text.push_back(0);
  return text;
}

StartupAcmReport RunStartupAcm(const BootGuardPlatform& platform, std::span<const uint8_t> flash,
                               TpmEngine& engine) {
  StartupAcmReport report;
  if (!platform.AcmMeasuredBoot()) {
    return report;
  }
  // This comes before any flash access, so a resume does not depend on the FIT or the manifest.
  if (platform.ResumingFromS3()) {
    // The TPM resumes at the locality it was started at; the PCRs come back with its state.
    const std::vector<uint8_t> response = engine.Execute(
        platform.StartupLocality(),
        tpm2::Writer(tpm2::kStNoSessions, tpm2::kCcStartup).U16(tpm2::kSuState).Finish());
    report.resumed = tpm2::CodeField(response) == tpm2::kRcSuccess;
    return report;
  }
  const FlashView view(flash);
  const FitFindings fit = WalkFit(view, platform.processor_signature);
  // Checked before the first command, so a FIT without these entries leaves the TPM unstarted. A
  // malformed manifest is found only later, with the TPM started but PCR 0 not yet extended.
  if (!fit.acm || !fit.bpm) {
    throw std::runtime_error("startup ACM: FIT lacks the ACM or the Boot Policy Manifest");
  }

  report.measured = true;
  report.locality = platform.StartupLocality();
  Send(engine, report.locality,
       tpm2::Writer(tpm2::kStNoSessions, tpm2::kCcStartup).U16(tpm2::kSuClear).Finish());
  report.active_banks = ActiveBanks(engine);

  std::vector<uint8_t> version;
  const auto date = view.Bytes(*fit.acm + 20ull, 4);
  const auto svn = view.Bytes(*fit.acm + 28ull, 2);
  version.insert(version.end(), date.begin(), date.end());
  version.insert(version.end(), svn.begin(), svn.end());
  report.version_text = ScrtmVersionText(version);

  const auto manifest = ManifestIbbDigests(view, *fit.bpm);
  const std::vector<std::span<const uint8_t>> ibb = IbbSegments(view, *fit.bpm);
  // SHA-1 takes no part: the log's S-CRTM version and IBB events carry no SHA-1 digest. The IBB
  // is measured as it is in flash, in each bank the manifest lists a digest for; the manifest's
  // digests are only what the firmware later logs, so an IBB changed without its manifest shows
  // in PCR 0.
  for (const pi::HashAlgorithm& bank : pi::HashAlgorithms) {
    if (bank.AlgorithmId == pi::TPM_ALG_SHA1 || (report.active_banks & bank.Bank) == 0) {
      continue;
    }
    // The version goes to every active bank except SHA-1, while the IBB also needs a manifest
    // entry. With SHA-256 and SHA-384 active and only SHA-256 in the manifest, version_extend gets
    // two digests and ibb_extend one.
    report.version_extend.push_back(
        {bank.AlgorithmId, ComputeDigest(bank.AlgorithmId, report.version_text)});
    if (manifest.contains(bank.AlgorithmId)) {
      report.ibb_extend.push_back({bank.AlgorithmId, ComputeDigestOfPieces(bank.AlgorithmId, ibb)});
    }
  }
  // Extending is order-dependent: version first, then IBB. A log replays to the same PCR 0 only
  // with its events in this order.
  ExtendPcr0(engine, report.locality, report.version_extend);
  ExtendPcr0(engine, report.locality, report.ibb_extend);
  return report;
}

} // namespace sim
