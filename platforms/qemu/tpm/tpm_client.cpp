/*
 * Carries one command to the TPM and its response back by polling memory-mapped registers. Each
 * call detects the interface afresh, then follows the same course on either one: obtain locality
 * 0, make the TPM ready, hand over the command, start it, wait, and copy the response out. Waits
 * are bounded by a poll count, and a failure prints a message and ends the exchange with 0. The
 * locality is not given back afterwards, so a later exchange may find it already held and skip the
 * request.
 */
#include "platforms/qemu/tpm/tpm_client.h"

#include "platforms/qemu/debug_console.h"

namespace qemu {
namespace {

// The register addresses are used directly as pointers, so this range must be identity-mapped
// whenever paging is on.
constexpr uint32_t TpmBase = 0xFED40000;
// Polls before a wait counts as failed; each poll is one register read.
constexpr uint32_t PollLimit = 50000000;

// Registers of locality 0 shared by both interfaces.
constexpr uint32_t AccessOrLocState = 0x00; // TPM_ACCESS (FIFO), TPM_LOC_STATE (CRB)
constexpr uint32_t InterfaceId = 0x30;
constexpr uint8_t RegisterValid = 0x80;

// FIFO registers and bits.
constexpr uint32_t FifoStatus = 0x18;
constexpr uint32_t FifoData = 0x24;
constexpr uint8_t AccessRequestUse = 0x02;
constexpr uint8_t AccessActiveLocality = 0x20;
constexpr uint8_t StatusValid = 0x80;
constexpr uint8_t StatusCommandReady = 0x40;
constexpr uint8_t StatusGo = 0x20;
constexpr uint8_t StatusDataAvailable = 0x10;

// CRB registers and bits.
constexpr uint32_t CrbLocControl = 0x08;
constexpr uint32_t CrbControlRequest = 0x40;
constexpr uint32_t CrbControlStatus = 0x44;
constexpr uint32_t CrbControlStart = 0x4C;
constexpr uint32_t CrbCommandAddressLow = 0x5C;
constexpr uint32_t CrbResponseAddress = 0x68;
constexpr uint8_t CrbLocAssigned = 0x02;
constexpr uint32_t CrbRequestAccess = 0x01;
constexpr uint32_t CrbCommandReady = 0x01;
constexpr uint32_t CrbStatusError = 0x01;

constexpr uint32_t HeaderSize = 10;

uint8_t Read8(uint32_t offset) {
  return *reinterpret_cast<volatile uint8_t*>(TpmBase + offset);
}

uint32_t Read32(uint32_t offset) {
  return *reinterpret_cast<volatile uint32_t*>(TpmBase + offset);
}

void Write8(uint32_t offset, uint8_t value) {
  *reinterpret_cast<volatile uint8_t*>(TpmBase + offset) = value;
}

void Write32(uint32_t offset, uint32_t value) {
  *reinterpret_cast<volatile uint32_t*>(TpmBase + offset) = value;
}

// Returns false so that callers can report and leave in one statement; in the exchange functions
// it converts to 0, their failure answer.
bool Failed(const char* what) {
  console::Text("qemurom: TPM client: ");
  console::Text(what);
  console::Char('\n');
  return false;
}

// The limit counts calls of done, not time, so how long a wait lasts depends on the speed of a
// register read.
template <typename Done> bool Poll(Done done) {
  for (uint32_t i = 0; i < PollLimit; ++i) {
    if (done()) {
      return true;
    }
  }
  return false;
}

// The size is the big-endian field after the 2-byte tag: a header starting 80 01 00 00 00 0C gives
// 12, header included.
uint32_t ResponseSize(const uint8_t* header) {
  return (uint32_t{header[2]} << 24) | (uint32_t{header[3]} << 16) | (uint32_t{header[4]} << 8) |
         header[5];
}

uint32_t FifoExchange(const uint8_t* command, uint32_t length, uint8_t* response,
                      uint32_t capacity) {
  if ((Read8(AccessOrLocState) & AccessActiveLocality) == 0) {
    Write8(AccessOrLocState, AccessRequestUse);
    if (!Poll([] { return (Read8(AccessOrLocState) & AccessActiveLocality) != 0; })) {
      return Failed("locality 0 not granted");
    }
  }
  // Writing command-ready asks the TPM to get ready to take a command; the same bit reads back as
  // set once it is.
  Write8(FifoStatus, StatusCommandReady);
  if (!Poll([] { return (Read8(FifoStatus) & StatusCommandReady) != 0; })) {
    return Failed("FIFO not ready for a command");
  }
  for (uint32_t i = 0; i < length; ++i) {
    Write8(FifoData, command[i]);
  }
  Write8(FifoStatus, StatusGo);
  // Data-available counts only while the valid bit is set, so both are tested in a single read of
  // the register.
  auto available = [] {
    uint8_t status = Read8(FifoStatus);
    return (status & (StatusValid | StatusDataAvailable)) == (StatusValid | StatusDataAvailable);
  };
  if (!Poll(available)) {
    return Failed("no FIFO response");
  }
  // The total is unknown until the header is in, so the loop starts with a limit of 10 and
  // replaces it after the tenth byte. A 12-byte response thus runs two more rounds, while a
  // response of exactly 10 bytes ends there.
  uint32_t size = HeaderSize;
  for (uint32_t i = 0; i < size; ++i) {
    // Checked before each byte, since the size comes from the TPM and may exceed the caller's
    // buffer.
    if (i >= capacity) {
      return Failed("FIFO response larger than the buffer");
    }
    if (!Poll(available)) {
      return Failed("FIFO response cut short");
    }
    response[i] = Read8(FifoData);
    if (i == HeaderSize - 1) {
      size = ResponseSize(response);
      if (size < HeaderSize) {
        return Failed("FIFO response size");
      }
    }
  }
  // Tells the TPM that the response has been read and returns it to the ready state.
  Write8(FifoStatus, StatusCommandReady);
  return size;
}

uint32_t CrbExchange(const uint8_t* command, uint32_t length, uint8_t* response,
                     uint32_t capacity) {
  if ((Read8(AccessOrLocState) & CrbLocAssigned) == 0) {
    Write32(CrbLocControl, CrbRequestAccess);
    if (!Poll([] { return (Read8(AccessOrLocState) & CrbLocAssigned) != 0; })) {
      return Failed("CRB locality 0 not granted");
    }
  }
  // Unlike the FIFO, the request bit is cleared by the TPM when it is ready, so the wait is for 0.
  Write32(CrbControlRequest, CrbCommandReady);
  if (!Poll([] { return (Read32(CrbControlRequest) & CrbCommandReady) == 0; })) {
    return Failed("CRB not ready for a command");
  }
  // The TPM reports where its command buffer lies; only the low 32 bits of the address are used.
  auto* buffer = reinterpret_cast<volatile uint8_t*>(Read32(CrbCommandAddressLow));
  for (uint32_t i = 0; i < length; ++i) {
    buffer[i] = command[i];
  }
  // The command must be complete in the buffer before this write; the TPM clears the register when
  // the response is in place.
  Write32(CrbControlStart, 1);
  if (!Poll([] { return Read32(CrbControlStart) == 0; })) {
    return Failed("no CRB response");
  }
  if ((Read32(CrbControlStatus) & CrbStatusError) != 0) {
    return Failed("CRB reports an error");
  }
  const auto* answer = reinterpret_cast<const volatile uint8_t*>(Read32(CrbResponseAddress));
  // The header goes to a local copy first, so that the size is checked against capacity before
  // anything is written to response.
  uint8_t header[HeaderSize];
  for (uint32_t i = 0; i < HeaderSize; ++i) {
    header[i] = answer[i];
  }
  uint32_t size = ResponseSize(header);
  if (size < HeaderSize || size > capacity) {
    return Failed("CRB response size");
  }
  for (uint32_t i = 0; i < size; ++i) {
    response[i] = answer[i];
  }
  return size;
}

} // namespace

TpmInterface DetectTpmInterface() {
  // The interface register is read only once the valid bit shows a TPM at this address.
  if ((Read8(AccessOrLocState) & RegisterValid) == 0) {
    return TpmInterface::Absent;
  }
  // The low 4 bits give the interface type: 1 is CRB, and any other value is treated as FIFO.
  return (Read32(InterfaceId) & 0xF) == 1 ? TpmInterface::Crb : TpmInterface::Fifo;
}

uint32_t ExecuteTpmCommand(const uint8_t* command, uint32_t length, uint8_t* response,
                           uint32_t capacity) {
  switch (DetectTpmInterface()) {
  case TpmInterface::Fifo:
    return FifoExchange(command, length, response, capacity);
  case TpmInterface::Crb:
    return CrbExchange(command, length, response, capacity);
  case TpmInterface::Absent:
    break;
  }
  return Failed("no TPM");
}

} // namespace qemu
