// The QEMU platform ROM's readers of TPM responses: any bytes are refused or read into values that
// lie inside the response.

#include <cstdint>

#include "pi/tpm_algorithms.h"
#include "platforms/qemu/tpm/tpm_responses.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) {
    return 0; // the ROM's response buffer
  }
  const auto length = static_cast<uint32_t>(size);
  uint16_t banks[qemu::MaxReportedBanks];
  uint32_t count = 0;
  if (qemu::ReadActiveBanks(data, length, banks, count)) {
    MB_FUZZ_CHECK(count <= qemu::MaxReportedBanks, "bank count");
  }
  qemu::PcrValue values[qemu::PcrsPerRead];
  if (qemu::ReadPcrValues(data, length, pi::TPM_ALG_SHA256, values, count)) {
    MB_FUZZ_CHECK(count <= qemu::PcrsPerRead, "value count");
    for (uint32_t i = 0; i < count; ++i) {
      MB_FUZZ_CHECK(values[i].Pcr < 24, "PCR index");
      MB_FUZZ_CHECK(values[i].Digest >= data && values[i].Digest + values[i].Size <= data + size,
                    "digest inside the response");
      MB_FUZZ_CHECK(i == 0 || values[i].Pcr > values[i - 1].Pcr, "PCRs in order");
    }
  }
  return 0;
}
