/*
 * Fills a function table slot by slot and answers calls made through it with OpenSSL digests. The
 * constructor points each slot at a stub that records a fault, then overwrites the version slot
 * and four slots per hash group, and installs the table if asked. Members receive no service
 * pointer, so they reach the service through one file-level pointer and record the call before
 * checking its arguments. A digest runs as Start, then Feed as often as needed, then Finish, all
 * on one context address, which keys the state between calls.
 */
#include "sim/crypto/crypto_services.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "sim/crypto/digest.h"

namespace sim {

namespace {

CryptoServices* g_active_crypto = nullptr;

// Counts instead of searching, so a repeated group fails the check just as a missing one does.
constexpr bool HasOneGroup(const pi::HashAlgorithm& row) {
  return std::ranges::count(crypto_member::kHashGroups, row.AlgorithmId,
                            &crypto_member::HashGroup::algorithm) == 1;
}

// Every row of the platform's table, and nothing else, has its member group.
static_assert(std::size(crypto_member::kHashGroups) == std::size(pi::HashAlgorithms));
static_assert(std::ranges::all_of(pi::HashAlgorithms, HasOneGroup));

// The search result is used without an end check, so base must come from kHashGroups.
// SetHashGroups guarantees this by taking its template arguments from that table.
pi::TPM_ALG_ID AlgorithmOfBase(unsigned base) {
  return std::ranges::find(crypto_member::kHashGroups, base, &crypto_member::HashGroup::base)
      ->algorithm;
}

// Copies the pointer's bytes because standard C++ does not promise a cast from a function pointer
// to void*. The assertion stops the build where the two sizes differ.
template <typename Function> void* SlotValue(Function function) {
  void* value = nullptr;
  static_assert(sizeof(function) == sizeof(value));
  std::memcpy(&value, &function, sizeof(value));
  return value;
}

} // namespace

CryptoServices::CryptoServices(PeiFoundation& foundation, CryptoOptions options)
    : foundation_(foundation), version_(options.version) {
  // Throwing here skips the destructor, so the service that already exists stays active.
  if (g_active_crypto != nullptr) {
    throw std::logic_error("only one crypto service may exist at a time");
  }
  // The stubs must go in first. Run after the two lines below, this would overwrite the real
  // members.
  SetUnlisted(std::make_integer_sequence<unsigned, crypto_member::kCount>{});
  SetSlot(crypto_member::kVersion, SlotValue(&CryptoServices::Version));
  SetHashGroups(std::make_index_sequence<std::size(crypto_member::kHashGroups)>{});
  // The descriptor holds the address of table_, so later slot changes, such as NullMember's, also
  // show in an installed PPI.
  descriptor_ = {pi::EFI_PEI_PPI_DESCRIPTOR_PPI | pi::EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                 &pi::guids::CryptoServicesPpi, &table_};
  // Set before Install, since Active() would throw for a member called during installation.
  g_active_crypto = this;
  if (options.installed) {
    Install();
  }
}

CryptoServices::~CryptoServices() {
  g_active_crypto = nullptr;
}

void CryptoServices::Install() {
  if (!installed_) {
    // Set before the call, so that an Install reached from within InstallPpi does nothing.
    installed_ = true;
    foundation_.InstallPpi(&descriptor_);
  }
}

CryptoServices& CryptoServices::Active() {
  if (g_active_crypto == nullptr) {
    throw std::logic_error("crypto member called after its service was destroyed");
  }
  return *g_active_crypto;
}

// Writes by byte offset: with 8-byte pointers, member 3 occupies bytes 24 to 31 of the table.
void CryptoServices::SetSlot(unsigned member, void* function) {
  if (member >= crypto_member::kCount) {
    throw std::out_of_range("no crypto member " + std::to_string(member));
  }
  std::memcpy(reinterpret_cast<uint8_t*>(&table_) + member * sizeof(void*), &function,
              sizeof(void*));
}

void CryptoServices::NullMember(unsigned member) {
  if (member >= crypto_member::kCount) {
    throw std::out_of_range("no crypto member " + std::to_string(member));
  }
  std::memset(reinterpret_cast<uint8_t*>(&table_) + member * sizeof(void*), 0, sizeof(void*));
}

size_t CryptoServices::CallCount(unsigned member) const {
  return static_cast<size_t>(std::count_if(
      calls_.begin(), calls_.end(), [member](const CryptoCall& c) { return c.member == member; }));
}

// The group must match as well as the address: a context started for SHA-1 is refused by the
// SHA-256 members. The returned pointer is valid until the entry is erased.
CryptoServices::HashState* CryptoServices::Started(unsigned base, const void* context,
                                                   const char* member) {
  auto it = states_.find(context);
  if (it == states_.end() || it->second.base != base) {
    faults_.push_back(std::string(member) + " of member group " + std::to_string(base) +
                      " on a context that was not started for it");
    return nullptr;
  }
  return &it->second;
}

uint32_t SIM_EFIAPI CryptoServices::Version() {
  CryptoServices& self = Active();
  self.Record({crypto_member::kVersion, nullptr, nullptr, 0, nullptr});
  return self.version_;
}

// The same size serves each group, because the digest state lives in states_ and nothing is
// written to the caller's block.
template <unsigned Base> uint32_t SIM_EFIAPI CryptoServices::ContextSize() {
  Active().Record({Base + crypto_member::kContextSize, nullptr, nullptr, 0, nullptr});
  return kContextSize;
}

template <unsigned Base> pi::Boolean SIM_EFIAPI CryptoServices::Start(void* context) {
  CryptoServices& self = Active();
  self.Record({Base + crypto_member::kStart, context, nullptr, 0, nullptr});
  if (context == nullptr) {
    self.faults_.push_back("Start of member group " + std::to_string(Base) + " without a context");
    return 0;
  }
  HashState state{Base, std::unique_ptr<EVP_MD_CTX, EvpContextDeleter>(EVP_MD_CTX_new())};
  if (EVP_DigestInit_ex(state.evp.get(), DigestAlgorithm(AlgorithmOfBase(Base)), nullptr) != 1) {
    throw std::runtime_error("OpenSSL digest initialisation failed");
  }
  // Starting again at a known address drops the unfinished digest there, so a reused block begins
  // afresh.
  self.states_.insert_or_assign(context, std::move(state));
  return 1;
}

template <unsigned Base>
pi::Boolean SIM_EFIAPI CryptoServices::Feed(void* context, const void* data, uint32_t length) {
  CryptoServices& self = Active();
  self.Record({Base + crypto_member::kFeed, context, data, length, nullptr});
  HashState* state = self.Started(Base, context, "Feed");
  if (state == nullptr) {
    return 0;
  }
  // Checked before the address, so an empty feed succeeds even with null data, but only on a
  // started context.
  if (length == 0) {
    return 1;
  }
  if (data == nullptr) {
    self.faults_.push_back("Feed of " + std::to_string(length) + " bytes from a null address");
    return 0;
  }
  return EVP_DigestUpdate(state->evp.get(), data, length) == 1 ? 1 : 0;
}

// The digest buffer must hold the algorithm's full digest, as no length is passed. A null digest
// returns 0 and keeps the state; otherwise the state is erased even if OpenSSL fails, and a
// further Feed or Finish records a fault.
template <unsigned Base>
pi::Boolean SIM_EFIAPI CryptoServices::Finish(void* context, uint8_t* digest) {
  CryptoServices& self = Active();
  self.Record({Base + crypto_member::kFinish, context, nullptr, 0, digest});
  HashState* state = self.Started(Base, context, "Finish");
  if (state == nullptr || digest == nullptr) {
    return 0;
  }
  const bool done = EVP_DigestFinal_ex(state->evp.get(), digest, nullptr) == 1;
  // A finished context is not used again.
  self.states_.erase(context);
  return done ? 1 : 0;
}

// The slot number is a template argument because the call itself does not tell which slot was
// used.
template <unsigned Member> void SIM_EFIAPI CryptoServices::Unlisted() {
  CryptoServices& self = Active();
  self.Record({Member, nullptr, nullptr, 0, nullptr});
  self.faults_.push_back("unlisted member " + std::to_string(Member) + " called");
}

// Base + 2 is left alone and keeps its Unlisted stub: a group at base 10 fills slots 10, 11, 13
// and 14.
template <unsigned Base> void CryptoServices::SetHashMembers() {
  SetSlot(Base + crypto_member::kContextSize, SlotValue(&CryptoServices::ContextSize<Base>));
  SetSlot(Base + crypto_member::kStart, SlotValue(&CryptoServices::Start<Base>));
  SetSlot(Base + crypto_member::kFeed, SlotValue(&CryptoServices::Feed<Base>));
  SetSlot(Base + crypto_member::kFinish, SlotValue(&CryptoServices::Finish<Base>));
}

// Expands the table at compile time, since each base has to be a constant to serve as a template
// argument.
template <size_t... Groups> void CryptoServices::SetHashGroups(std::index_sequence<Groups...>) {
  (SetHashMembers<crypto_member::kHashGroups[Groups].base>(), ...);
}

template <unsigned... Members>
void CryptoServices::SetUnlisted(std::integer_sequence<unsigned, Members...>) {
  (SetSlot(Members, SlotValue(&CryptoServices::Unlisted<Members>)), ...);
}

} // namespace sim
