#include "bootguard/startup_acm.h"

#include <map>
#include <openssl/evp.h>
#include <optional>
#include <stdexcept>
#include <string>

namespace sim {

namespace {

// Reads of the flash image by physical address.
class FlashView {
public:
  explicit FlashView(std::span<const uint8_t> bytes)
      : bytes_(bytes), base_(0x100000000ull - bytes.size()) {}

  std::span<const uint8_t> Bytes(uint64_t address, size_t length) const {
    if (address < base_ || address + length > 0x100000000ull) {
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

struct BankInfo {
  uint16_t algorithm;
  uint32_t bank_bit;
  const EVP_MD* (*md)();
};

const BankInfo kBanks[] = {
    {0x0004, 0x01, EVP_sha1},   {0x000B, 0x02, EVP_sha256}, {0x000C, 0x04, EVP_sha384},
    {0x000D, 0x08, EVP_sha512}, {0x0012, 0x10, EVP_sm3},
};

std::vector<uint8_t> Digest(const BankInfo& bank, std::span<const uint8_t> data) {
  std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned size = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &size, bank.md(), nullptr) != 1) {
    throw std::runtime_error("startup ACM: digest failed");
  }
  out.resize(size);
  return out;
}

size_t DigestSize(const BankInfo& bank) {
  return static_cast<size_t>(EVP_MD_get_size(bank.md()));
}

// FIT walk: the startup ACM for this processor and the first Boot Policy Manifest.
struct FitFindings {
  std::optional<uint32_t> acm;
  std::optional<uint32_t> bpm;
};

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
  const uint64_t fit = flash.Read(0xFFFFFFC0, 8);
  if (flash.U32(fit) != 0x5449465F || flash.U32(fit + 4) != 0x2020205F) {
    throw std::runtime_error("startup ACM: no FIT");
  }
  const uint32_t count = flash.U32(fit + 8) & 0xFFFFFF;
  std::optional<uint32_t> fallback;
  for (uint32_t i = 1; i < count; ++i) {
    const uint64_t entry = fit + 16ull * i;
    const uint8_t type = flash.U8(entry + 14) & 0x7F;
    const uint16_t version = flash.U16(entry + 12);
    if (type == 0x02 && !found.acm) {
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
  at += 4;
  std::map<uint16_t, std::vector<uint8_t>> digests;
  for (uint16_t i = 0; i < count; ++i) {
    const uint16_t algorithm = flash.U16(at);
    const uint16_t size = flash.U16(at + 2);
    const auto bytes = flash.Bytes(at + 4, size);
    digests.try_emplace(algorithm, bytes.begin(), bytes.end());
    at += 4ull + size;
  }
  return digests;
}

// Minimal TPM 2.0 commands, big-endian.
class Command {
public:
  Command(uint16_t tag, uint32_t code) {
    U16(tag);
    U32(0);
    U32(code);
  }
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v >> 8));
    U8(static_cast<uint8_t>(v));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v >> 16));
    U16(static_cast<uint16_t>(v));
  }
  void Bytes(std::span<const uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
  std::vector<uint8_t> Finish() {
    const auto size = static_cast<uint32_t>(bytes_.size());
    for (int i = 0; i < 4; ++i) {
      bytes_[2 + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
    }
    return bytes_;
  }

private:
  std::vector<uint8_t> bytes_;
};

uint32_t Be32(std::span<const uint8_t> b, size_t at) {
  if (at + 4 > b.size()) {
    throw std::runtime_error("startup ACM: short TPM response");
  }
  return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
         static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

std::vector<uint8_t> Send(TpmEngine& engine, uint8_t locality, std::vector<uint8_t> command,
                          const char* what) {
  std::vector<uint8_t> response = engine.Execute(locality, command);
  const uint32_t rc = Be32(response, 6);
  if (rc != 0) {
    throw std::runtime_error(std::string("startup ACM: ") + what + " failed, rc " +
                             std::to_string(rc));
  }
  return response;
}

uint32_t ActiveBanks(TpmEngine& engine, uint8_t locality) {
  Command get(0x8001, 0x0000017A);
  get.U32(5); // TPM_CAP_PCRS
  get.U32(0);
  get.U32(1);
  const std::vector<uint8_t> r = Send(engine, locality, get.Finish(), "TPM2_GetCapability");
  size_t at = 10 + 1 + 4;
  const uint32_t count = Be32(r, at);
  at += 4;
  uint32_t mask = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (at + 3 > r.size()) {
      throw std::runtime_error("startup ACM: short PCR selection");
    }
    const uint16_t algorithm = static_cast<uint16_t>(r[at] << 8 | r[at + 1]);
    const uint8_t select_size = r[at + 2];
    bool any = false;
    for (uint8_t s = 0; s < select_size && at + 3 + s < r.size(); ++s) {
      any = any || r[at + 3 + s] != 0;
    }
    for (const BankInfo& bank : kBanks) {
      if (bank.algorithm == algorithm && any) {
        mask |= bank.bank_bit;
      }
    }
    at += 3ull + select_size;
  }
  return mask;
}

void ExtendPcr0(TpmEngine& engine, uint8_t locality, const std::vector<AcmDigest>& digests) {
  if (digests.empty()) {
    return;
  }
  Command extend(0x8002, 0x00000182);
  extend.U32(0); // PCR 0
  extend.U32(9); // password session: handle, empty nonce, attributes, empty HMAC
  extend.U32(0x40000009);
  extend.U16(0);
  extend.U8(0);
  extend.U16(0);
  extend.U32(static_cast<uint32_t>(digests.size()));
  for (const AcmDigest& d : digests) {
    extend.U16(d.algorithm);
    extend.Bytes(d.digest);
  }
  Send(engine, locality, extend.Finish(), "TPM2_PCR_Extend");
}

} // namespace

std::vector<uint8_t> ScrtmVersionText(std::span<const uint8_t> date_and_svn) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::vector<uint8_t> text;
  for (const uint8_t byte : date_and_svn) {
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
  const FlashView view(flash);
  const FitFindings fit = WalkFit(view, platform.processor_signature);
  if (!fit.acm || !fit.bpm) {
    throw std::runtime_error("startup ACM: FIT lacks the ACM or the Boot Policy Manifest");
  }

  report.measured = true;
  report.locality = platform.StartupLocality();
  Command startup(0x8001, 0x00000144);
  startup.U16(0x0000); // TPM_SU_CLEAR
  Send(engine, report.locality, startup.Finish(), "TPM2_Startup");
  report.active_banks = ActiveBanks(engine, report.locality);

  std::vector<uint8_t> version;
  const auto date = view.Bytes(*fit.acm + 20ull, 4);
  const auto svn = view.Bytes(*fit.acm + 28ull, 2);
  version.insert(version.end(), date.begin(), date.end());
  version.insert(version.end(), svn.begin(), svn.end());
  report.version_text = ScrtmVersionText(version);

  const auto manifest = ManifestIbbDigests(view, *fit.bpm);
  // SHA-1 takes no part: the log's S-CRTM version and IBB events carry no SHA-1 digest.
  for (const BankInfo& bank : kBanks) {
    if (bank.algorithm == 0x0004 || (report.active_banks & bank.bank_bit) == 0) {
      continue;
    }
    report.version_extend.push_back({bank.algorithm, Digest(bank, report.version_text)});
    if (const auto it = manifest.find(bank.algorithm); it != manifest.end()) {
      std::vector<uint8_t> digest = it->second;
      digest.resize(DigestSize(bank), 0);
      report.ibb_extend.push_back({bank.algorithm, digest});
    }
  }
  ExtendPcr0(engine, report.locality, report.version_extend);
  ExtendPcr0(engine, report.locality, report.ibb_extend);
  return report;
}

} // namespace sim
