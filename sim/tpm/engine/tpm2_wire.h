// TPM 2.0 wire format for the simulator's side: big-endian writers and readers, header fields,
// the constants the engines and their helpers use, and readable names of command codes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sim::tpm2 {

inline constexpr uint16_t kStNoSessions = 0x8001;
inline constexpr uint16_t kStSessions = 0x8002;

inline constexpr uint32_t kCcPcrAllocate = 0x0000012B;
inline constexpr uint32_t kCcSelfTest = 0x00000143;
inline constexpr uint32_t kCcStartup = 0x00000144;
inline constexpr uint32_t kCcShutdown = 0x00000145;
inline constexpr uint32_t kCcGetCapability = 0x0000017A;
inline constexpr uint32_t kCcPcrRead = 0x0000017E;
inline constexpr uint32_t kCcPcrExtend = 0x00000182;

inline constexpr uint32_t kRcSuccess = 0x000;
inline constexpr uint32_t kRcInitialize = 0x100;

inline constexpr uint16_t kSuClear = 0x0000;
inline constexpr uint16_t kSuState = 0x0001;

inline constexpr uint32_t kRhPlatform = 0x4000000C;
inline constexpr uint32_t kRsPw = 0x40000009;
inline constexpr uint32_t kCapPcrs = 5;

inline constexpr size_t kHeaderSize = 10;

// Builds a command or response: the header first, the size field patched by Finish.
class Writer {
public:
  Writer(uint16_t tag, uint32_t code);
  Writer& U8(uint8_t value);
  Writer& U16(uint16_t value);
  Writer& U32(uint32_t value);
  Writer& Bytes(std::span<const uint8_t> bytes);
  // Appends the password session with an empty password, preceded by its authorizationSize.
  Writer& EmptyPasswordAuthorization();
  std::vector<uint8_t> Finish();

private:
  std::vector<uint8_t> bytes_;
};

// Reads big-endian fields in order; throws std::out_of_range when the bytes run out.
class Reader {
public:
  explicit Reader(std::span<const uint8_t> bytes, size_t offset = 0)
      : bytes_(bytes), offset_(offset) {}
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  std::vector<uint8_t> Bytes(size_t count);
  size_t Offset() const { return offset_; }

private:
  std::span<const uint8_t> Take(size_t count);
  std::span<const uint8_t> bytes_;
  size_t offset_;
};

// Header fields of a command or response; 0 when the bytes are too short to hold the field.
uint16_t Tag(std::span<const uint8_t> message);
uint32_t SizeField(std::span<const uint8_t> message);
uint32_t CodeField(std::span<const uint8_t> message);

// A response of header and parameters, its responseSize equal to its length.
std::vector<uint8_t> BuildResponse(uint32_t responseCode, std::span<const uint8_t> parameters = {},
                                   uint16_t tag = kStNoSessions);

// "TPM2_Startup" and the like; "TPM_CC 0x00000123" for codes without a name here.
std::string CommandName(uint32_t commandCode);
// The code of a command named here; throws std::invalid_argument for another name.
uint32_t CommandCode(const std::string& name);

} // namespace sim::tpm2
