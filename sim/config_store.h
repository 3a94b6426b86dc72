// The platform's configuration store: EFI_PEI_PCD_PPI and TokenPcdPpi as function tables at their
// entry positions, answering every token of the module's token table by number, store and width.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pi/config_tokens.h"
#include "pi/guids.h"
#include "pi/pcd_ppis.h"
#include "sim/pei_foundation.h"

namespace sim {

enum class TokenStore : uint8_t { TokenPcd, SecurityPcd };

struct TokenAccess {
  TokenStore store;
  bool write;
  pi::Uintn token;
  unsigned width; // bytes; 0 for GetPtr
  uint64_t value;
};

// One store per platform; only one may exist at a time, since the PPI members carry no context.
class ConfigStore {
public:
  // Installs both PPIs into foundation.
  explicit ConfigStore(PeiFoundation& foundation);
  ~ConfigStore();
  ConfigStore(const ConfigStore&) = delete;
  ConfigStore& operator=(const ConfigStore&) = delete;

  void Set(pi::Uintn token, uint64_t value);         // a TokenPcdPpi token
  uint64_t Get(pi::Uintn token) const;               // a TokenPcdPpi token
  void SetSecurity8(pi::Uintn token, uint8_t value); // an EFI_PEI_PCD_PPI token
  uint8_t GetSecurity8(pi::Uintn token) const;
  void SetTpmDeviceInstance(const pi::Guid& instance) { tpm_instance_ = instance; }
  // A store without the token: GetPtr answers null.
  void ClearTpmDeviceInstance() { tpm_instance_.reset(); }

  const std::vector<TokenAccess>& Accesses() const { return accesses_; }
  void ClearAccesses() { accesses_.clear(); }
  // Accesses of unknown tokens or with the wrong width.
  const std::vector<std::string>& Faults() const { return faults_; }

private:
  struct Token {
    unsigned width;
    uint64_t value;
  };
  static ConfigStore& Active();
  uint64_t Read(TokenStore store, pi::Uintn token, unsigned width);
  void Write(TokenStore store, pi::Uintn token, unsigned width, uint64_t value);
  std::map<pi::Uintn, Token>& Tokens(TokenStore store);

  static uint8_t SIM_EFIAPI PcdGet8(const pi::Guid* space, pi::Uintn token);
  static void* SIM_EFIAPI PcdGetPtr(const pi::Guid* space, pi::Uintn token);
  static pi::Status SIM_EFIAPI PcdSet8(const pi::Guid* space, pi::Uintn token, uint8_t value);
  static uint8_t SIM_EFIAPI TokenGet8(pi::Uintn token);
  static uint32_t SIM_EFIAPI TokenGet32(pi::Uintn token);
  static pi::Status SIM_EFIAPI TokenSet8(pi::Uintn token, uint8_t value);
  static pi::Status SIM_EFIAPI TokenSet32(pi::Uintn token, uint32_t value);

  std::map<pi::Uintn, Token> token_pcd_;
  std::map<pi::Uintn, Token> security_pcd_;
  std::optional<pi::Guid> tpm_instance_ = pi::tokens::DefaultTpmDeviceInstance;
  pi::EFI_PEI_PCD_PPI pcd_ppi_{};
  pi::TokenPcdPpi token_ppi_{};
  pi::EFI_PEI_PPI_DESCRIPTOR descriptors_[2]{};
  std::vector<TokenAccess> accesses_;
  std::vector<std::string> faults_;
};

} // namespace sim
