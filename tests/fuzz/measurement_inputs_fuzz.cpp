// The measurement service's callers and the HOBs other modules left: a HOB list built from the
// fuzzer's records (hash-registry HOBs, descriptor-pointer HOBs, a failure HOB, GUID HOBs of any
// name, HOBs of any type, short lengths and end markers), the module's hash registry started on
// it, then HashLogExtendEvent calls whose flags, PCR, event header, data and digest lists the
// fuzzer chose. Oracles: no extend without its records (or the failure that the module defines
// for a record it cannot build), at most one extend per call, none once the TPM has failed, and
// no read past a HOB or a caller's buffer (the HOB list's end and every buffer's end are poisoned
// or heap bounds in the fuzz build).
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "peim/hash/hash_instances.h"
#include "peim/hash/hash_registry.h"
#include "peim/measurement/measurement.h"
#include "peim/platform/pei_access.h"
#include "peim/tpm/transport/stall_timer.h"
#include "peim/tpm/transport/tpm_transport.h"
#include "pi/config_tokens.h"
#include "pi/guids.h"
#include "pi/hob.h"
#include "sim/config_store.h"
#include "sim/crypto/crypto_services.h"
#include "sim/machine.h"
#include "sim/pei_foundation.h"
#include "sim/tpm/devices/fifo_tpm.h"
#include "sim/tpm/engine/scripted_engine.h"
#include "sim/tpm/engine/tpm2_wire.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_platform.h"

namespace {

class Input {
public:
  explicit Input(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool Empty() const { return bytes_.empty(); }
  uint8_t U8() { return Take(1).empty() ? 0 : bytes_taken_[0]; }
  uint16_t U16() { return static_cast<uint16_t>(U8() | U8() << 8); }
  uint32_t U32() { return static_cast<uint32_t>(U16() | U16() << 16); }
  std::vector<uint8_t> Bytes(size_t count) {
    const auto taken = Take(count);
    return {taken.begin(), taken.end()};
  }

private:
  std::span<const uint8_t> Take(size_t count) {
    count = std::min(count, bytes_.size());
    bytes_taken_ = bytes_.first(count);
    bytes_ = bytes_.subspan(count);
    return bytes_taken_;
  }
  std::span<const uint8_t> bytes_;
  std::span<const uint8_t> bytes_taken_;
};

void AppendHeader(std::vector<uint8_t>& list, uint16_t type, uint16_t length) {
  const uint8_t header[8] = {static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8),
                             static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
  list.insert(list.end(), header, header + 8);
}

void AppendGuidHob(std::vector<uint8_t>& list, const pi::Guid& name,
                   const std::vector<uint8_t>& data) {
  AppendHeader(list, pi::EFI_HOB_TYPE_GUID_EXTENSION, static_cast<uint16_t>(24 + data.size()));
  const auto* bytes = reinterpret_cast<const uint8_t*>(&name);
  list.insert(list.end(), bytes, bytes + sizeof(name));
  list.insert(list.end(), data.begin(), data.end());
}

// HOB records as other modules could have left them; every length stays inside the list, as a
// PEI Foundation's CreateHob guarantees, but may be shorter than a header or end the walk early.
std::vector<uint8_t> OtherModulesHobs(Input& in) {
  std::vector<uint8_t> list;
  for (uint8_t count = in.U8() % 8; count > 0; --count) {
    const uint8_t kind = in.U8();
    const std::vector<uint8_t> data = in.Bytes(in.U16() % 512);
    switch (kind % 7) {
    case 0:
      AppendGuidHob(list, pi::guids::HashRegistryHob, data);
      break;
    case 1:
      AppendGuidHob(list, pi::guids::DescriptorPointerHob, data);
      break;
    case 2:
      AppendGuidHob(list, pi::guids::TpmFailureHob, {});
      break;
    case 3: {
      pi::Guid name{};
      if (!data.empty()) {
        std::memcpy(&name, data.data(), std::min(data.size(), sizeof(name)));
      }
      AppendGuidHob(list, name, data);
      break;
    }
    case 4:
      AppendHeader(list, static_cast<uint16_t>(kind << 8 | kind),
                   static_cast<uint16_t>(8 + data.size()));
      list.insert(list.end(), data.begin(), data.end());
      break;
    case 5:
      AppendHeader(list, pi::EFI_HOB_TYPE_END_OF_HOB_LIST, 8);
      break;
    default:
      AppendHeader(list, pi::EFI_HOB_TYPE_GUID_EXTENSION, kind % 8); // shorter than a header
      break;
    }
  }
  return list;
}

// A heap copy exactly as long as the bytes (one byte for none), whose end the sanitizers guard.
std::unique_ptr<uint8_t[]> ExactCopy(const std::vector<uint8_t>& bytes) {
  auto copy = std::make_unique<uint8_t[]>(std::max<size_t>(bytes.size(), 1));
  if (!bytes.empty()) {
    std::memcpy(copy.get(), bytes.data(), bytes.size());
  }
  return copy;
}

size_t Extends(const sim::ScriptedEngine& engine) {
  size_t n = 0;
  for (const auto& command : engine.Received()) {
    n += sim::tpm2::CodeField(command.bytes) == sim::tpm2::kCcPcrExtend;
  }
  return n;
}

void MeasureOnce(Input& in, sim::PeiFoundation& foundation, const sim::ScriptedEngine& engine) {
  const uint8_t choice = in.U8();
  const uint64_t flags = (choice & 3) | (choice & 4 ? uint64_t{1} << 63 : 0);
  TCG_PCR_EVENT_HDR header{};
  header.PCRIndex = in.U8() % 32 == 31 ? in.U32() : in.U8() % 24;
  header.EventType = in.U32();
  header.EventSize = choice & 8 ? in.U32() : in.U16() % 1024;
  // Each buffer exactly as long as the caller says, so that a read past it is reported. An event
  // too large for any HOB gets a one-byte buffer: the service must refuse it unread.
  constexpr uint32_t kLargestHobData = 0xFFFF;
  const size_t event_length = header.EventSize <= kLargestHobData ? header.EventSize : 1;
  std::vector<uint8_t> event_bytes = in.Bytes(event_length);
  event_bytes.resize(event_length);
  const auto event = ExactCopy(event_bytes);
  std::vector<uint8_t> data;
  if ((flags & 3) != 0) {
    data = in.Bytes(sizeof(TPML_DIGEST_VALUES));
    data.resize(sizeof(TPML_DIGEST_VALUES)); // the service reads a whole list
  } else {
    data = in.Bytes(in.U16() % 2048);
  }
  const auto buffer = ExactCopy(data);

  // As the module's own walk sees the list: an end marker another module left hides what follows.
  const bool failed_before = FindGuidHob(TpmFailureHobGuid) != nullptr;
  const size_t extends_before = Extends(engine);
  const size_t records_before = foundation.GuidHobs(pi::guids::EventLogAgileHob).size();
  const EFI_STATUS status =
      HashLogExtendEvent(&MeasurementInterface, flags, buffer.get(),
                         static_cast<UINT32>(data.size()), &header, event.get());
  const size_t extends = Extends(engine) - extends_before;
  const size_t records = foundation.GuidHobs(pi::guids::EventLogAgileHob).size() - records_before;

  MB_FUZZ_CHECK(extends <= 1, "one call extended more than once");
  MB_FUZZ_CHECK(!failed_before || (extends == 0 && records == 0),
                "a measurement after the TPM failed");
  MB_FUZZ_CHECK(records <= 1, "one call wrote more than one crypto-agile record");
  if (extends == 1) {
    MB_FUZZ_CHECK(records == 1 || status == EFI_OUT_OF_RESOURCES, "an extend without its records");
  }
  if ((flags & DIGESTS_GIVEN_LOG_ONLY) != 0 && (flags & DIGESTS_GIVEN_EXTEND) == 0) {
    MB_FUZZ_CHECK(extends == 0, "a log-only event was extended");
  }
  if (status == EFI_SUCCESS) {
    MB_FUZZ_CHECK(records == 1, "a successful measurement left no record");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(std::span(data, size));
  fuzz::FuzzPlatform& simulated = fuzz::FuzzPlatform::ForNextInput();
  sim::Machine& machine = simulated.Machine();
  sim::PeiFoundation& foundation = simulated.Foundation();
  sim::ConfigStore& config = simulated.Config();
  sim::CryptoServices crypto{foundation};
  auto engine = std::make_shared<sim::ScriptedEngine>();
  sim::FifoTpmOptions options;
  options.costs.command_us = 0;
  sim::FifoTpm::Install(machine, engine, options);
  config.Set(pi::tokens::ActiveHashMask.Number, in.U8() & 0x1F);
  MB_FUZZ_CHECK(foundation.AppendRawHobs(OtherModulesHobs(in)), "the HOB list has no room");
  InitTpmTransport();
  if (RequestLocality0() != EFI_SUCCESS) {
    return 0;
  }
  InitHashRegistry();
  for (const HashInstanceDescriptor* instance :
       {&Sha1Instance, &Sha256Instance, &Sha384Instance, &Sha512Instance}) {
    RegisterHashInstance(*instance);
  }
  while (!in.Empty()) {
    MeasureOnce(in, foundation, *engine);
  }
  return 0;
}
