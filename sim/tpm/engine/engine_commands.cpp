/*
 * Turns the simulator's own requests into TPM 2.0 commands and decodes the answers. The senders
 * build their bytes with tpm2::Writer and pass them to the engine's Execute; ReadPcrBanks and
 * ReadPcr then walk the response with tpm2::Reader from just behind the header. Nothing is kept
 * here between calls, since the allocation lives in the engine. Reading banks or PCRs needs a
 * started TPM, which ConfigurePcrBanks sees to itself before it reads and rewrites the allocation.
 */
#include "sim/tpm/engine/engine_commands.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "sim/tpm/engine/tpm2_wire.h"

namespace sim {

namespace {

constexpr uint8_t kPcrSelectBytes = 3;

[[noreturn]] void Refused(const char* what, uint32_t responseCode) {
  char text[96];
  std::snprintf(text, sizeof(text), "%s answered 0x%X", what, responseCode);
  throw std::runtime_error(text);
}

std::vector<uint8_t> SendChecked(TpmEngine& engine, const std::vector<uint8_t>& command,
                                 const char* what) {
  std::vector<uint8_t> response = engine.Execute(0, command);
  if (const uint32_t code = tpm2::CodeField(response); code != tpm2::kRcSuccess) {
    Refused(what, code);
  }
  return response;
}

} // namespace

// A bank can be implemented yet hold no PCR: it is then listed with a select of zero bytes only,
// and this returns false.
bool PcrBank::Allocated() const {
  return std::any_of(select.begin(), select.end(), [](uint8_t byte) { return byte != 0; });
}

uint32_t SendStartup(TpmEngine& engine, uint16_t startupType) {
  auto command = tpm2::Writer(tpm2::kStNoSessions, tpm2::kCcStartup).U16(startupType).Finish();
  return tpm2::CodeField(engine.Execute(0, command));
}

std::vector<PcrBank> ReadPcrBanks(TpmEngine& engine) {
  auto command = tpm2::Writer(tpm2::kStNoSessions, tpm2::kCcGetCapability)
                     .U32(tpm2::kCapPcrs)
                     .U32(0)
                     .U32(1)
                     .Finish();
  // An error code ends in std::runtime_error here, but a successful answer that is too short ends
  // in the Reader's std::out_of_range.
  auto response = SendChecked(engine, command, "TPM2_GetCapability");
  tpm2::Reader reader(response, tpm2::kHeaderSize);
  reader.U8();  // moreData
  reader.U32(); // capability
  std::vector<PcrBank> banks(reader.U32());
  for (PcrBank& bank : banks) {
    bank.algorithm = reader.U16();
    bank.select = reader.Bytes(reader.U8());
  }
  return banks;
}

std::vector<uint16_t> AllocatedBanks(TpmEngine& engine) {
  std::vector<uint16_t> algorithms;
  for (const PcrBank& bank : ReadPcrBanks(engine)) {
    if (bank.Allocated()) {
      algorithms.push_back(bank.algorithm);
    }
  }
  return algorithms;
}

std::optional<std::vector<uint8_t>> ReadPcr(TpmEngine& engine, uint16_t algorithm, uint32_t pcr) {
  uint8_t select[kPcrSelectBytes] = {};
  // Must come before the write below: PCR 24 would index select[3], one past the three bytes.
  if (pcr >= 8 * kPcrSelectBytes) {
    throw std::invalid_argument("PCR index beyond the 24 PCRs of a bank");
  }
  // PCR 17, for example, sets bit 1 of byte 2, so the select bytes are 00 00 02.
  select[pcr / 8] = static_cast<uint8_t>(1u << (pcr % 8));
  auto command = tpm2::Writer(tpm2::kStNoSessions, tpm2::kCcPcrRead)
                     .U32(1)
                     .U16(algorithm)
                     .U8(kPcrSelectBytes)
                     .Bytes(select)
                     .Finish();
  auto response = SendChecked(engine, command, "TPM2_PCR_Read");
  tpm2::Reader reader(response, tpm2::kHeaderSize);
  reader.U32(); // pcrUpdateCounter
  // The TPM repeats the selection it answered; it is skipped only to reach the digest count behind
  // it.
  for (uint32_t selections = reader.U32(); selections > 0; --selections) {
    reader.U16();
    reader.Bytes(reader.U8());
  }
  if (reader.U32() == 0) {
    return std::nullopt;
  }
  return reader.Bytes(reader.U16());
}

void ConfigurePcrBanks(TpmEngine& engine, std::span<const uint16_t> allocated) {
  // TPM_RC_INITIALIZE means the TPM was started before, which serves as well as a fresh start.
  if (const uint32_t code = SendStartup(engine, tpm2::kSuClear);
      code != tpm2::kRcSuccess && code != tpm2::kRcInitialize) {
    Refused("TPM2_Startup", code);
  }
  const std::vector<PcrBank> implemented = ReadPcrBanks(engine);
  // Checked before anything is sent to change the allocation, so an unknown algorithm leaves the
  // banks as they were.
  for (uint16_t algorithm : allocated) {
    if (std::none_of(implemented.begin(), implemented.end(),
                     [&](const PcrBank& bank) { return bank.algorithm == algorithm; })) {
      throw std::invalid_argument("the TPM implements no PCR bank of algorithm " +
                                  std::to_string(algorithm));
    }
  }
  tpm2::Writer allocate(tpm2::kStSessions, tpm2::kCcPcrAllocate);
  allocate.U32(tpm2::kRhPlatform).EmptyPasswordAuthorization();
  allocate.U32(static_cast<uint32_t>(implemented.size()));
  for (const PcrBank& bank : implemented) {
    // Unwanted banks are listed too, with zero select bytes, because a bank left out of
    // TPM2_PCR_Allocate keeps its allocation.
    const bool wanted =
        std::find(allocated.begin(), allocated.end(), bank.algorithm) != allocated.end();
    allocate.U16(bank.algorithm).U8(kPcrSelectBytes);
    for (uint8_t i = 0; i < kPcrSelectBytes; ++i) {
      allocate.U8(wanted ? 0xFF : 0x00);
    }
  }
  // A success code alone does not mean the allocation was accepted. The flag is the byte at offset
  // 14 (header 10, parameterSize 4), so the response needs at least 15 bytes.
  auto response = SendChecked(engine, allocate.Finish(), "TPM2_PCR_Allocate");
  // allocationSuccess follows the header and parameterSize.
  if (response.size() <= tpm2::kHeaderSize + 4 || response[tpm2::kHeaderSize + 4] == 0) {
    throw std::runtime_error("TPM2_PCR_Allocate: allocation not accepted");
  }
  // After this the TPM awaits TPM2_Startup again, so a caller must send it before reading PCRs.
  engine.PowerCycle();
}

} // namespace sim
