// The platform's crypto service: CryptoServicesPpi with its members at their fixed positions,
// backed by OpenSSL (SHA-1, SHA-256, SHA-384, SHA-512, SM3_256), with knobs for tests: not
// installed, another Version, null member slots, and a record of every call.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pi/crypto_services.h"
#include "pi/guids.h"
#include "pi/tpm_algorithms.h"
#include "sim/pei_foundation.h"

namespace sim {

// Member positions, from the table's layout: ContextSize, Start, Feed and Finish of each
// algorithm sit at base + 0, 1, 3 and 4.
namespace crypto_member {
constexpr unsigned PositionOf(size_t offset) {
  return static_cast<unsigned>(offset / sizeof(void*));
}
inline constexpr unsigned kCount = PositionOf(sizeof(pi::CryptoServicesPpi));
inline constexpr unsigned kVersion = PositionOf(offsetof(pi::CryptoServicesPpi, Version));
inline constexpr unsigned kSha1 = PositionOf(offsetof(pi::CryptoServicesPpi, Sha1ContextSize));
inline constexpr unsigned kSha256 = PositionOf(offsetof(pi::CryptoServicesPpi, Sha256ContextSize));
inline constexpr unsigned kSha384 = PositionOf(offsetof(pi::CryptoServicesPpi, Sha384ContextSize));
inline constexpr unsigned kSha512 = PositionOf(offsetof(pi::CryptoServicesPpi, Sha512ContextSize));
inline constexpr unsigned kSm3 = PositionOf(offsetof(pi::CryptoServicesPpi, Sm3ContextSize));
inline constexpr unsigned kContextSize = 0;
inline constexpr unsigned kStart = 1;
inline constexpr unsigned kFeed = 3;
inline constexpr unsigned kFinish = 4;

// The member group of each algorithm of pi::HashAlgorithms.
struct HashGroup {
  pi::TPM_ALG_ID algorithm;
  unsigned base;
};
inline constexpr HashGroup kHashGroups[] = {
    {pi::TPM_ALG_SHA1, kSha1},     {pi::TPM_ALG_SHA256, kSha256}, {pi::TPM_ALG_SHA384, kSha384},
    {pi::TPM_ALG_SHA512, kSha512}, {pi::TPM_ALG_SM3_256, kSm3},
};
} // namespace crypto_member

// One call the module made; fields a member does not take are null or 0.
struct CryptoCall {
  unsigned member;
  const void* context;
  const void* data;
  uint32_t length;
  const void* output;
};

struct CryptoOptions {
  bool installed = true;
  uint32_t version = 18;
};

// One service per platform; only one may exist at a time, since the members carry no context.
// A context is the pool block the module allocated: the service keeps the digest state of each
// started context in a table of its own, keyed by the block's address.
class CryptoServices {
public:
  static constexpr uint32_t kContextSize = 64;

  explicit CryptoServices(PeiFoundation& foundation, CryptoOptions options = {});
  ~CryptoServices();
  CryptoServices(const CryptoServices&) = delete;
  CryptoServices& operator=(const CryptoServices&) = delete;

  // Installs the PPI (once) when the options left it out.
  void Install();
  void SetVersion(uint32_t version) { version_ = version; }
  // A null slot at a member position.
  void NullMember(unsigned member);

  const pi::CryptoServicesPpi& Table() const { return table_; }
  const std::vector<CryptoCall>& Calls() const { return calls_; }
  size_t CallCount(unsigned member) const;
  void ClearCalls() { calls_.clear(); }
  // Misuse seen by the service: unlisted members called, unknown or finished contexts.
  const std::vector<std::string>& Faults() const { return faults_; }

private:
  struct EvpContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  struct HashState {
    unsigned base;
    std::unique_ptr<EVP_MD_CTX, EvpContextDeleter> evp;
  };

  static CryptoServices& Active();
  void SetSlot(unsigned member, void* function);
  void Record(CryptoCall call) { calls_.push_back(call); }
  HashState* Started(unsigned base, const void* context, const char* member);

  static uint32_t SIM_EFIAPI Version();
  template <unsigned Base> static uint32_t SIM_EFIAPI ContextSize();
  template <unsigned Base> static pi::Boolean SIM_EFIAPI Start(void* context);
  template <unsigned Base>
  static pi::Boolean SIM_EFIAPI Feed(void* context, const void* data, uint32_t length);
  template <unsigned Base> static pi::Boolean SIM_EFIAPI Finish(void* context, uint8_t* digest);
  template <unsigned Member> static void SIM_EFIAPI Unlisted();
  template <unsigned Base> void SetHashMembers();
  template <size_t... Groups> void SetHashGroups(std::index_sequence<Groups...>);
  template <unsigned... Members> void SetUnlisted(std::integer_sequence<unsigned, Members...>);

  PeiFoundation& foundation_;
  uint32_t version_;
  pi::CryptoServicesPpi table_{};
  pi::EFI_PEI_PPI_DESCRIPTOR descriptor_{};
  bool installed_ = false;
  std::map<const void*, HashState> states_;
  std::vector<CryptoCall> calls_;
  std::vector<std::string> faults_;
};

} // namespace sim
