/*
 * Models the FIFO registers byte by byte: wider accesses are split and handled from the lowest
 * address up. Writes set deadlines that Update applies at the next access, or at once if they are
 * already due. Command bytes gather in command_ until the size in their header is reached, tpmGo
 * runs them through TpmDevice::Execute, and the response waits in response_ until Completion makes
 * it readable. burst_ is the allowance shared by both directions; it is refilled only when the low
 * byte of the burst count is read, so a driver has to poll that before moving data.
 */
#include "sim/tpm/devices/fifo_tpm.h"

#include <algorithm>

namespace sim {

namespace {

constexpr uint32_t kAccess = 0x00;
constexpr uint32_t kIntfCapability = 0x14;
constexpr uint32_t kStatus = 0x18;
constexpr uint32_t kDataFifo = 0x24;
constexpr uint32_t kInterfaceId = 0x30;

constexpr uint8_t kAccessEstablishment = 0x01;
constexpr uint8_t kAccessRequestUse = 0x02;
constexpr uint8_t kAccessActiveLocality = 0x20;
constexpr uint8_t kAccessRegValid = 0x80;

constexpr uint8_t kStsResponseRetry = 0x02;
constexpr uint8_t kStsExpect = 0x08;
constexpr uint8_t kStsDataAvail = 0x10;
constexpr uint8_t kStsGo = 0x20;
constexpr uint8_t kStsCommandReady = 0x40;
constexpr uint8_t kStsValid = 0x80;
constexpr uint8_t kStsCancel = 0x01; // bit 24, in byte 3
constexpr uint8_t kStsFamilyTpm20 = 0x04;

// FIFO, version 0, CapLocality, 64-byte transfers, CapFIFO.
constexpr uint32_t kPtpInterfaceId = 0x00003900;
// InterfaceVersion 3 (FIFO for TPM 2.0) or 2 (TIS 1.3), 64-byte transfers.
constexpr uint32_t kPtpCapability = 0x30000600;
constexpr uint32_t kTisCapability = 0x20000600;

// Index 0 is the lowest byte: ByteOf(0x30000600, 1) is 0x06.
uint8_t ByteOf(uint32_t value, uint32_t index) {
  return static_cast<uint8_t>(value >> (8 * index));
}

} // namespace

FifoTpm::FifoTpm(Machine& machine, std::shared_ptr<TpmEngine> engine, FifoTpmOptions options)
    : TpmDevice(machine, std::move(engine)), options_(std::move(options)) {}

std::shared_ptr<FifoTpm> FifoTpm::Install(Machine& machine, std::shared_ptr<TpmEngine> engine,
                                          FifoTpmOptions options) {
  auto device = std::make_shared<FifoTpm>(machine, std::move(engine), std::move(options));
  MapTpmWindow(machine, device, device->options_.costs.access_ticks);
  return device;
}

void FifoTpm::ResetRegisters() {
  locality_active_ = false;
  grant_at_ = kNever;
  state_ = State::Idle;
  ready_at_ = kNever;
  complete_at_ = kNever;
  command_.clear();
  response_.clear();
  response_read_ = 0;
  burst_ = 0;
  // Only a reset starts the list of bursts over; a commandReady write leaves its position alone.
  next_burst_ = 0;
}

void FifoTpm::Update() {
  const uint64_t now = Now();
  if (grant_at_ != kNever && now >= grant_at_) {
    locality_active_ = true;
    grant_at_ = kNever;
  }
  if (ready_at_ != kNever && now >= ready_at_) {
    state_ = State::Ready;
    ready_at_ = kNever;
  }
  // The response has been in response_ since tpmGo, so only the state has to change to expose it.
  if (state_ == State::Execution && complete_at_ != kNever && now >= complete_at_) {
    state_ = State::Completion;
    complete_at_ = kNever;
  }
}

uint64_t FifoTpm::ReadWindow(uint32_t offset, unsigned width) {
  Update();
  uint64_t value = 0;
  for (unsigned i = 0; i < width; ++i) {
    // Ascending order matters because ReadByte can have side effects: a four-byte read at
    // kDataFifo takes four response bytes, the first in the low bits, and a two-byte read at
    // kStatus + 1 loads a burst before its high byte is read.
    value |= uint64_t{ReadByte(offset + i)} << (8 * i);
  }
  return value;
}

uint64_t FifoTpm::StableWindowUntil(uint32_t offset, unsigned width) {
  const bool burst = offset == kStatus + 1 || offset == kStatus + 2;
  // A burst count read that would offer the next burst changes state, even when the offer is 0, so
  // it must not be treated as repeatable. Wider reads get no promise either.
  const bool pure = width == 1 && (offset == kAccess || offset == kStatus ||
                                   (burst && !(burst_ == 0 && BurstLimit() > 0)));
  if (!pure) {
    return 0;
  }
  uint64_t next = std::min(grant_at_, ready_at_);
  // A deadline that has passed but is not yet applied gives a time in the past, which promises
  // nothing about the next read.
  if (state_ == State::Execution) {
    next = std::min(next, complete_at_);
  }
  return next;
}

void FifoTpm::WriteWindow(uint32_t offset, unsigned width, uint64_t value) {
  Update();
  for (unsigned i = 0; i < width; ++i) {
    WriteByte(offset + i, static_cast<uint8_t>(value >> (8 * i)));
  }
}

uint8_t FifoTpm::ReadByte(uint32_t offset) {
  // The access, capability and interface registers are answered before the locality check below,
  // so a driver can probe them without holding the locality.
  if (offset == kAccess) {
    return kAccessRegValid | kAccessEstablishment | (locality_active_ ? kAccessActiveLocality : 0) |
           (grant_at_ != kNever ? kAccessRequestUse : 0);
  }
  if (offset >= kIntfCapability && offset < kIntfCapability + 4) {
    const uint32_t capability = options_.intf_capability.value_or(
        options_.variant == FifoVariant::Tis13 ? kTisCapability : kPtpCapability);
    return ByteOf(capability, offset - kIntfCapability);
  }
  if (offset >= kInterfaceId && offset < kInterfaceId + 4) {
    // An override takes precedence over the variant, so even a Tis13 device can show an interface
    // ID.
    if (options_.interface_id) {
      return ByteOf(*options_.interface_id, offset - kInterfaceId);
    }
    return options_.variant == FifoVariant::Tis13 ? 0xFF
                                                  : ByteOf(kPtpInterfaceId, offset - kInterfaceId);
  }
  const bool status_or_data = (offset >= kStatus && offset < kStatus + 4) ||
                              (offset >= kDataFifo && offset < kDataFifo + 4);
  if (!status_or_data) {
    return 0;
  }
  // The status and data registers of a locality that is not active read all ones.
  if (!locality_active_) {
    return 0xFF;
  }
  switch (offset) {
  case kStatus:
    return StatusByte();
  case kStatus + 1:
    return BurstByte(0);
  case kStatus + 2:
    return BurstByte(1);
  case kStatus + 3:
    return kStsFamilyTpm20;
  default:
    return ReadData();
  }
}

void FifoTpm::WriteByte(uint32_t offset, uint8_t value) {
  if (offset == kAccess) {
    if ((value & kAccessRequestUse) != 0 && !locality_active_ && !options_.never_grant_locality) {
      grant_at_ = After(options_.locality_grant_us);
      // A grant that is already due is applied before the release bit is looked at, so a write of
      // 0x22 can then end with the locality inactive.
      Update();
    }
    if ((value & kAccessActiveLocality) != 0) {
      locality_active_ = false;
    }
    return;
  }
  // Without the active locality, writes to the remaining registers are dropped without a fault.
  if (!locality_active_) {
    return;
  }
  if (offset == kStatus) {
    WriteStatus(value);
  } else if (offset == kStatus + 3 && (value & kStsCancel) != 0) {
    Cancel();
  } else if (offset >= kDataFifo && offset < kDataFifo + 4) {
    WriteData(value);
  }
}

uint8_t FifoTpm::StatusByte() const {
  // Idle and Execution give 0x80, Ready 0xC0, Reception with bytes missing 0x88, and Completion
  // with bytes left 0x90.
  uint8_t status = kStsValid;
  if (state_ == State::Ready && !options_.never_command_ready) {
    status |= kStsCommandReady;
  }
  if (state_ == State::Completion && response_read_ < response_.size()) {
    status |= kStsDataAvail;
  }
  if (ExpectSet()) {
    status |= kStsExpect;
  }
  return status;
}

bool FifoTpm::ExpectSet() const {
  if (state_ != State::Reception) {
    return false;
  }
  if (options_.expect_never_clears) {
    return true;
  }
  // The size field ends at byte 6, so Expect stays set at least that long. With a size of 12 it
  // clears on the twelfth byte; with a size of 3 it clears on the sixth.
  return command_.size() < 6 || command_.size() < HeaderSizeField(command_);
}

uint16_t FifoTpm::BurstLimit() const {
  switch (state_) {
  case State::Ready:
  case State::Reception:
    return static_cast<uint16_t>(std::min<size_t>(kFifoBufferSize - command_.size(), 0xFFFF));
  case State::Completion:
    return static_cast<uint16_t>(std::min<size_t>(response_.size() - response_read_, 0xFFFF));
  default:
    // A limit of 0 in Idle and Execution keeps polling there from using up entries of the burst
    // list.
    return 0;
  }
}

// Reading the low byte with the current burst used up offers the next one.
uint8_t FifoTpm::BurstByte(unsigned index) {
  if (index == 0 && burst_ == 0 && BurstLimit() > 0) {
    // With bursts {0, 8} and burst_after 64, successive offers are 0, 8 and then 64, each cut to
    // the limit: 12 unread response bytes turn an offer of 64 into 12.
    const uint16_t offered = next_burst_ < options_.bursts.size() ? options_.bursts[next_burst_++]
                                                                  : options_.burst_after;
    burst_ = std::min(offered, BurstLimit());
  }
  return static_cast<uint8_t>(burst_ >> (8 * index));
}

void FifoTpm::WriteStatus(uint8_t value) {
  // commandReady is handled first and returns, so a tpmGo bit in the same write is ignored. Idle
  // lasts until ready_at_ is reached.
  if ((value & kStsCommandReady) != 0) {
    command_.clear();
    response_.clear();
    response_read_ = 0;
    burst_ = 0;
    complete_at_ = kNever;
    state_ = State::Idle;
    if (!options_.never_command_ready) {
      ready_at_ = After(options_.command_ready_us);
      Update();
    }
    return;
  }
  // tpmGo is ignored while Expect is set, so expect_never_clears blocks it once a byte has
  // arrived. In Ready it is taken with an empty command, which Execute answers with its command
  // size error.
  if ((value & kStsGo) != 0 && (state_ == State::Ready || state_ == State::Reception) &&
      !ExpectSet()) {
    // Execute has to run before the deadline is chosen, since it decides whether this command's
    // completion is withheld.
    response_ = TpmDevice::Execute(0, command_);
    response_read_ = 0;
    burst_ = 0;
    state_ = State::Execution;
    complete_at_ = options_.completion == TpmCompletion::Normal && !CompletionWithheld()
                       ? After(options_.costs.command_us)
                       : kNever;
    Update();
    return;
  }
  // A retry rewinds to the first response byte without running the command again, and drops the
  // current burst so that the next poll offers a new one.
  if ((value & kStsResponseRetry) != 0 && state_ == State::Completion) {
    response_read_ = 0;
    burst_ = 0;
  }
}

void FifoTpm::WriteData(uint8_t value) {
  if (state_ != State::Ready && state_ != State::Reception) {
    ReportFault("TPM_DATA_FIFO written outside command reception");
    return;
  }
  // The state is tested too because Expect is also clear in Ready, where the first byte must still
  // be let in.
  if (state_ == State::Reception && !ExpectSet()) {
    ReportFault("TPM_DATA_FIFO written past the end of the command");
    return;
  }
  // Exceeding the burst is reported, but the byte is still accepted and the command goes on.
  if (burst_ == 0) {
    ReportFault("TPM_DATA_FIFO written beyond burstCount");
  } else {
    --burst_;
  }
  state_ = State::Reception;
  command_.push_back(value);
}

uint8_t FifoTpm::ReadData() {
  // A read without data consumes nothing. One beyond the burst, below, is reported but still
  // delivers the next byte.
  if (state_ != State::Completion || response_read_ >= response_.size()) {
    ReportFault("TPM_DATA_FIFO read with no response data available");
    return 0xFF;
  }
  if (burst_ == 0) {
    ReportFault("TPM_DATA_FIFO read beyond burstCount");
  } else {
    --burst_;
  }
  return response_[response_read_++];
}

void FifoTpm::Cancel() {
  // A cancel counts only during Execution, and a command that is never to complete stays stuck
  // despite it. Otherwise the response computed at tpmGo becomes readable at once.
  if (state_ != State::Execution || options_.completion == TpmCompletion::Never ||
      CompletionWithheld()) {
    return;
  }
  state_ = State::Completion;
  complete_at_ = kNever;
  MarkLastCancelled();
}

} // namespace sim
