// A bare platform with the crypto service, for the module core's tests, and helpers to read the
// HOBs the module leaves.
#pragma once

#include <cstring>
#include <vector>

#include "peim/measurement/measurement.h"
#include "sim/crypto/crypto_services.h"
#include "tests/common/platform_fixture.h"
#include "tests/common/platform_join.h"

// Tests run against the inherited foundation, and what the module leaves is read back from that
// foundation's HOBs.
class CoreTest : public PlatformTest {
protected:
  // Copies the data out of the views, in the order the foundation lists the HOBs.
  std::vector<std::vector<uint8_t>> HobData(const EFI_GUID& name) const {
    std::vector<std::vector<uint8_t>> data;
    for (const sim::GuidHobView& view : foundation.GuidHobs(PlatformGuid(name))) {
      data.emplace_back(view.data.begin(), view.data.end());
    }
    return data;
  }
  size_t HobCount(const EFI_GUID& name) const {
    return foundation.GuidHobs(PlatformGuid(name)).size();
  }

  template <typename T> static void Append(std::vector<uint8_t>& bytes, const T& value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof(T));
  }
  // Chosen over the template for byte vectors; the template would append the vector object itself
  // instead of its elements.
  static void Append(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
  }

  static TCG_PCR_EVENT_HDR Header(uint32_t pcr, uint32_t type, uint32_t size) {
    TCG_PCR_EVENT_HDR header{};
    header.PCRIndex = pcr;
    header.EventType = type;
    // A recognisable filler shows whether the digest was replaced.
    std::memset(header.Digest, 0xCD, sizeof(header.Digest));
    header.EventSize = size;
    return header;
  }

  // Built after the base class, so foundation already exists.
  sim::CryptoServices crypto{foundation};
};
