/*
 * Models the CRB registers as a state machine without a clock of its own: writes set deadlines,
 * and Update applies those that have passed whenever the window is next read or written. A command
 * is written to the data buffer, and START runs it through TpmDevice::Execute at once. The
 * response is held back in response_ until the deadline or a cancel lets Complete copy it over the
 * same buffer. The normal order is locality request, cmdReady, buffer and area registers, START,
 * then goIdle or, with idle bypass, another cmdReady.
 */
#include "sim/tpm/devices/crb_tpm.h"

#include <algorithm>

namespace sim {

namespace {

constexpr uint32_t kLocState = 0x00;
constexpr uint32_t kLocCtrl = 0x08;
constexpr uint32_t kLocSts = 0x0C;
constexpr uint32_t kIntfId = 0x30;
constexpr uint32_t kIntfIdHigh = 0x34;
constexpr uint32_t kCtrlReq = 0x40;
constexpr uint32_t kCtrlSts = 0x44;
constexpr uint32_t kCtrlCancel = 0x48;
constexpr uint32_t kCtrlStart = 0x4C;
constexpr uint32_t kCmdSize = 0x58;
constexpr uint32_t kCmdLow = 0x5C;
constexpr uint32_t kCmdHigh = 0x60;
constexpr uint32_t kRspSize = 0x64;
constexpr uint32_t kRspLow = 0x68;
constexpr uint32_t kRspHigh = 0x6C;

constexpr uint32_t kLocStateEstablished = 0x01;
constexpr uint32_t kLocStateAssigned = 0x02;
constexpr uint32_t kLocStateRegValid = 0x80;
constexpr uint32_t kLocCtrlRequest = 0x1;
constexpr uint32_t kLocCtrlRelinquish = 0x2;
constexpr uint32_t kReqCmdReady = 0x1;
constexpr uint32_t kReqGoIdle = 0x2;
constexpr uint32_t kStsIdle = 0x2;

// CRB, version 1, CapLocality, 64-byte transfers, CapCRB; CapCRBIdleBypass is added by option.
constexpr uint32_t kInterfaceId = 0x00005911;
constexpr uint32_t kCapIdleBypass = 0x00000200;
constexpr uint32_t kVendorDevice = 0x00011014;

// Start expects both the command and the response area here, so a response overwrites the command
// that caused it.
constexpr uint64_t kBufferAddress = kTpmWindowBase + kCrbDataBufferOffset;

} // namespace

CrbTpm::CrbTpm(Machine& machine, std::shared_ptr<TpmEngine> engine, CrbTpmOptions options)
    : TpmDevice(machine, std::move(engine)), options_(std::move(options)) {}

std::shared_ptr<CrbTpm> CrbTpm::Install(Machine& machine, std::shared_ptr<TpmEngine> engine,
                                        CrbTpmOptions options) {
  auto device = std::make_shared<CrbTpm>(machine, std::move(engine), std::move(options));
  MapTpmWindow(machine, device, device->options_.costs.access_ticks);
  return device;
}

// Clearing the deadlines along with the state keeps an event scheduled before the power cycle from
// firing after it. The options survive.
void CrbTpm::ResetRegisters() {
  granted_ = false;
  grant_at_ = kNever;
  state_ = State::Idle;
  cmd_ready_pending_ = false;
  ready_at_ = kNever;
  idle_at_ = kNever;
  complete_at_ = kNever;
  cancel_ = 0;
  area_ = {};
  response_.clear();
  buffer_.fill(0);
}

void CrbTpm::Update() {
  const uint64_t now = Now();
  if (grant_at_ != kNever && now >= grant_at_) {
    granted_ = true;
    grant_at_ = kNever;
  }
  // This comes before the cmdReady check so that a request waiting for the idle transition can be
  // taken in the same call.
  if (idle_at_ != kNever && now >= idle_at_) {
    state_ = State::Idle;
    idle_at_ = kNever;
  }
  if (state_ == State::Execution && complete_at_ != kNever && now >= complete_at_) {
    Complete(false);
  }
  const bool may_take =
      state_ == State::Idle || (options_.idle_bypass && state_ == State::Completion);
  // A goIdle still in progress holds the request back even when its own delay is over: with
  // idle_at_ 100 and ready_at_ 50, the TPM becomes Ready at the first access from 100 on.
  if (cmd_ready_pending_ && !options_.cmd_ready_never_taken && may_take && idle_at_ == kNever &&
      now >= ready_at_) {
    state_ = State::Ready;
    cmd_ready_pending_ = false;
  }
}

uint64_t CrbTpm::ReadWindow(uint32_t offset, unsigned width) {
  Update();
  if (offset >= kCrbDataBufferOffset) {
    uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
      value |= uint64_t{buffer_[offset - kCrbDataBufferOffset + i]} << (8 * i);
    }
    return value;
  }
  // Registers are 32 bits wide; narrower reads see part of one, wider reads two.
  uint64_t value = 0;
  for (unsigned i = 0; i < width; ++i) {
    const uint32_t at = offset + i;
    // ReadRegister has no side effects, so calling it for each byte is harmless. Two bytes at 0x66
    // give the upper half of kRspSize, and eight bytes at 0x68 give kRspLow below kRspHigh.
    value |= uint64_t{static_cast<uint8_t>(ReadRegister(at & ~3u) >> (8 * (at & 3)))} << (8 * i);
  }
  return value;
}

uint64_t CrbTpm::StableWindowUntil(uint32_t offset, unsigned width) {
  // 0 promises nothing; it is the answer for the data buffer and for partial, wide or unaligned
  // register reads.
  if (offset >= kCrbDataBufferOffset || width != 4 || (offset & 3) != 0) {
    return 0;
  }
  uint64_t next = std::min(grant_at_, idle_at_);
  if (state_ == State::Execution) {
    next = std::min(next, complete_at_);
  }
  // ready_at_ keeps its old value after a request is taken or dropped, so it counts only while one
  // is pending.
  if (cmd_ready_pending_) {
    next = std::min(next, ready_at_);
  }
  return next;
}

void CrbTpm::WriteWindow(uint32_t offset, unsigned width, uint64_t value) {
  Update();
  // kLocCtrl is exempt because the locality is requested through it. Data buffer writes are
  // dropped too, without a fault.
  if (!granted_ && offset != kLocCtrl) {
    return;
  }
  if (offset >= kCrbDataBufferOffset) {
    for (unsigned i = 0; i < width; ++i) {
      buffer_[offset - kCrbDataBufferOffset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    return;
  }
  if (width != 4 || (offset & 3) != 0) {
    ReportFault("CRB control register written with a width other than 32 bits");
    return;
  }
  WriteRegister(offset, static_cast<uint32_t>(value));
  // An event that this write scheduled and that is already due takes effect before the write
  // returns.
  Update();
}

uint32_t CrbTpm::InterfaceIdLow() const {
  // The bypass option turns 0x5911 into 0x5B11. An override is returned as given, while the state
  // machine still follows idle_bypass.
  return options_.interface_id.value_or(kInterfaceId | (options_.idle_bypass ? kCapIdleBypass : 0));
}

uint32_t CrbTpm::ReadRegister(uint32_t offset) {
  switch (offset) {
  case kLocState:
    return kLocStateRegValid | kLocStateEstablished | (granted_ ? kLocStateAssigned : 0);
  case kLocSts:
    return granted_ ? 1 : 0;
  case kIntfId:
    return InterfaceIdLow();
  case kIntfIdHigh:
    return kVendorDevice;
  case kCtrlReq:
    // With both requests pending only the cmdReady bit shows; the goIdle bit appears when no
    // cmdReady is waiting.
    return cmd_ready_pending_ ? kReqCmdReady : (idle_at_ != kNever ? kReqGoIdle : 0);
  case kCtrlSts: {
    bool idle = state_ == State::Idle;
    // These options change only what is reported, not state_, and idle_never_clears wins if both
    // are set.
    if (options_.idle_never_clears) {
      idle = true;
    } else if (options_.idle_never_sets) {
      idle = false;
    }
    return idle ? kStsIdle : 0;
  }
  case kCtrlCancel:
    return cancel_;
  case kCtrlStart:
    return state_ == State::Execution ? 1 : 0;
  case kCmdSize:
    return area_.cmd_size;
  case kCmdLow:
    return static_cast<uint32_t>(area_.cmd_address);
  case kCmdHigh:
    return static_cast<uint32_t>(area_.cmd_address >> 32);
  case kRspSize:
    return area_.rsp_size;
  case kRspLow:
    return static_cast<uint32_t>(area_.rsp_address);
  case kRspHigh:
    return static_cast<uint32_t>(area_.rsp_address >> 32);
  default:
    return 0;
  }
}

void CrbTpm::WriteRegister(uint32_t offset, uint32_t value) {
  switch (offset) {
  case kLocCtrl:
    if ((value & kLocCtrlRequest) != 0 && !granted_ && !options_.never_grant_locality) {
      // Repeating the request before the grant starts the delay again.
      grant_at_ = After(options_.locality_grant_us);
    }
    if ((value & kLocCtrlRelinquish) != 0) {
      granted_ = false;
    }
    break;
  case kCtrlReq:
    // goIdle wins when a write sets both bits. The state itself changes only once idle_at_ is
    // reached.
    if ((value & kReqGoIdle) != 0) {
      // Going idle drops whatever command or response the TPM holds.
      complete_at_ = kNever;
      response_.clear();
      cmd_ready_pending_ = false;
      idle_at_ = After(options_.go_idle_us);
    } else if ((value & kReqCmdReady) != 0) {
      RequestCmdReady();
    }
    break;
  case kCtrlCancel:
    cancel_ = value;
    // A cancel ends the execution at once, ahead of complete_at_, unless the options or an
    // injected effect say that the command never completes.
    if ((value & 1) != 0 && state_ == State::Execution &&
        options_.completion != TpmCompletion::Never && !CompletionWithheld()) {
      Complete(true);
    }
    break;
  case kCtrlStart:
    if ((value & 1) != 0) {
      Start();
    }
    break;
  case kCmdSize:
    area_.cmd_size = value;
    break;
  case kCmdLow:
  case kCmdHigh:
    WriteHalf(area_.cmd_address, offset == kCmdHigh, value);
    break;
  case kRspSize:
    area_.rsp_size = value;
    break;
  case kRspLow:
  case kRspHigh:
    WriteHalf(area_.rsp_address, offset == kRspHigh, value);
    break;
  default:
    break;
  }
}

void CrbTpm::WriteHalf(uint64_t& field, bool high, uint32_t value) {
  // Only the addressed half changes: writing 3 to the high half of 0x100000002 gives 0x300000002,
  // so the halves can be written in either order.
  field =
      high ? (field & 0xFFFFFFFFull) | (uint64_t{value} << 32) : (field & ~0xFFFFFFFFull) | value;
}

void CrbTpm::RequestCmdReady() {
  // Nothing becomes pending here, so the request bit reads 0 straight away. In other states a
  // repeated request restarts the delay.
  if (state_ == State::Ready) {
    return;
  }
  cmd_ready_pending_ = true;
  ready_at_ = After(options_.cmd_ready_us);
}

void CrbTpm::Start() {
  if (state_ != State::Ready) {
    ReportFault("CRB START written while the TPM is not ready");
    return;
  }
  // The fault is only reported and the command still runs from buffer_; the sizes are clamped
  // below and in Complete.
  if (area_.cmd_address != kBufferAddress || area_.rsp_address != kBufferAddress ||
      area_.cmd_size > kCrbDataBufferBytes || area_.rsp_size > kCrbDataBufferBytes) {
    ReportFault("CRB command or response area outside the data buffer");
  }
  const size_t limit = std::min<size_t>(area_.cmd_size, kCrbDataBufferBytes);
  // The smallest of the header's size, the command area and the buffer counts: a header size of
  // 200 in a 64-byte area passes on 64 bytes.
  const size_t size = std::min<size_t>(HeaderSizeField(buffer_), limit);
  // This must come before the deadline is chosen, because Execute decides anew for each command
  // whether its completion is withheld.
  response_ = TpmDevice::Execute(0, std::span<const uint8_t>(buffer_.data(), size));
  state_ = State::Execution;
  complete_at_ = options_.completion == TpmCompletion::Normal && !CompletionWithheld()
                     ? After(options_.costs.command_us)
                     : kNever;
}

// The response goes into the data buffer, as much of it as the response area holds.
void CrbTpm::Complete(bool cancelled) {
  // A 20-byte response in a 16-byte area is cut to 16 bytes without a fault, and buffer bytes past
  // the copy keep their old contents.
  const size_t limit = std::min<size_t>(area_.rsp_size, kCrbDataBufferBytes);
  std::copy_n(response_.begin(), std::min(response_.size(), limit), buffer_.begin());
  state_ = State::Completion;
  complete_at_ = kNever;
  if (cancelled) {
    MarkLastCancelled();
  }
}

} // namespace sim
