// A bare platform with the crypto service installed (or left out), and helpers to look at the
// hash registry the module keeps in the HOB list.
#pragma once

#include <cstring>
#include <vector>

#include "peim/hash/hash_instances.h"
#include "peim/hash/hash_registry.h"
#include "peim/platform/pei_access.h"
#include "pi/config_tokens.h"
#include "pi/guids.h"
#include "sim/crypto/crypto_services.h"
#include "tests/common/platform_fixture.h"

inline const HashInstanceDescriptor* const kModuleInstances[] = {&Sha1Instance, &Sha256Instance,
                                                                 &Sha384Instance, &Sha512Instance};

class HashTest : public PlatformTest {
protected:
  explicit HashTest(sim::CryptoOptions options = {}) : crypto(foundation, options) {}

  void SetActiveMask(uint32_t mask) { config.Set(pi::tokens::ActiveHashMask.Number, mask); }
  uint32_t RegisteredBitmap() const {
    return static_cast<uint32_t>(config.Get(pi::tokens::RegisteredHashBitmap.Number));
  }

  // The start-up registration of one run: InitHashRegistry and the four instances in order.
  std::vector<EFI_STATUS> RunRegistration() {
    std::vector<EFI_STATUS> statuses{InitHashRegistry()};
    for (const HashInstanceDescriptor* instance : kModuleInstances) {
      statuses.push_back(RegisterHashInstance(*instance));
    }
    return statuses;
  }

  const HashRegistryRecord* OwnRecord() const { return FindHashRegistry(ModuleIdGuid); }
  const HashRegistryRecord* SharedRecord() const { return FindHashRegistry(kSharedRegistryOwner); }
  size_t RegistryHobCount() const { return foundation.GuidHobs(pi::guids::HashRegistryHob).size(); }

  static std::vector<uint8_t> Bytes(const void* at, size_t size) {
    const auto* p = static_cast<const uint8_t*>(at);
    return {p, p + size};
  }
  static bool SameDescriptor(const HashInstanceDescriptor& a, const HashInstanceDescriptor& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
  }

  sim::CryptoServices crypto;
};

class NoCryptoTest : public HashTest {
protected:
  NoCryptoTest() : HashTest({.installed = false}) {}
};
