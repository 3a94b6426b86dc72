// The platform's configuration store: EFI_PEI_PCD_PPI and TokenPcdPpi as function tables at their
// entry positions, answering every token of the module's token table by number, store and width.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "peim/platform/config_tokens.h"
#include "sim/pei_foundation.h"

namespace sim {

enum class TokenStore : uint8_t { TokenPcd, SecurityPcd };

struct TokenAccess {
  TokenStore store;
  bool write;
  UINTN token;
  unsigned width; // bytes; 0 for GetPtr
  uint64_t value;
};

// {5A1D86D5-3C37-4B2E-9F61-6C0B8E47A2D1}: the TPM 2.0 instance the simulated platform reports.
inline constexpr EFI_GUID kSimTpm20Instance = {
    0x5A1D86D5, 0x3C37, 0x4B2E, {0x9F, 0x61, 0x6C, 0x0B, 0x8E, 0x47, 0xA2, 0xD1}};
inline constexpr EFI_GUID kTpmInstanceNone = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
// {8B01E5B6-4F19-46E8-AB93-1C53671B90CC}
inline constexpr EFI_GUID kTpmInstanceTpm12 = {
    0x8B01E5B6, 0x4F19, 0x46E8, {0xAB, 0x93, 0x1C, 0x53, 0x67, 0x1B, 0x90, 0xCC}};

// One store per platform; only one may exist at a time, since the PPI members carry no context.
class ConfigStore {
public:
  // Installs both PPIs into foundation.
  explicit ConfigStore(PeiFoundation& foundation);
  ~ConfigStore();
  ConfigStore(const ConfigStore&) = delete;
  ConfigStore& operator=(const ConfigStore&) = delete;

  void Set(UINTN token, uint64_t value);         // a TokenPcdPpi token
  uint64_t Get(UINTN token) const;               // a TokenPcdPpi token
  void SetSecurity8(UINTN token, uint8_t value); // an EFI_PEI_PCD_PPI token
  uint8_t GetSecurity8(UINTN token) const;
  void SetTpmDeviceInstance(const EFI_GUID& instance) { tpm_instance_ = instance; }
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
  uint64_t Read(TokenStore store, UINTN token, unsigned width);
  void Write(TokenStore store, UINTN token, unsigned width, uint64_t value);
  std::map<UINTN, Token>& Tokens(TokenStore store);

  static UINT8 EFIAPI PcdGet8(const EFI_GUID* space, UINTN token);
  static void* EFIAPI PcdGetPtr(const EFI_GUID* space, UINTN token);
  static EFI_STATUS EFIAPI PcdSet8(const EFI_GUID* space, UINTN token, UINT8 value);
  static UINT8 EFIAPI TokenGet8(UINTN token);
  static UINT32 EFIAPI TokenGet32(UINTN token);
  static EFI_STATUS EFIAPI TokenSet8(UINTN token, UINT8 value);
  static EFI_STATUS EFIAPI TokenSet32(UINTN token, UINT32 value);

  std::map<UINTN, Token> token_pcd_;
  std::map<UINTN, Token> security_pcd_;
  std::optional<EFI_GUID> tpm_instance_ = kSimTpm20Instance;
  EFI_PEI_PCD_PPI pcd_ppi_{};
  TOKEN_PCD_PPI token_ppi_{};
  EFI_PEI_PPI_DESCRIPTOR descriptors_[2]{};
  std::vector<TokenAccess> accesses_;
  std::vector<std::string> faults_;
};

} // namespace sim
