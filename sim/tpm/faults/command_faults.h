// Faults on chosen TPM commands, as a platform engineer describes them: which command (or any),
// which occurrence of it in a boot (the first, the second, ... or every one), at which boot, and
// what happens to it. A response code replaces the command's execution; the other effects let the
// TPM execute the command and then lose or spoil its answer: cut short, made too long, carrying a
// wrong tag, never completing, or the whole register window vanishing (reading all ones until the
// TPM is power-cycled). CommandFaults decides which fault a command meets; FaultingEngine applies
// the response effects and the device models apply the interface effects.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim {

enum class FaultEffect : uint8_t {
  ResponseCode,      // the TPM answers a 10-byte response with response_code, executing nothing
  CutShort,          // only the first length bytes of the response are delivered
  TooLong,           // the response grows to length bytes, its responseSize field saying so
  WrongTag,          // the response's tag is replaced by tag
  NoCompletion,      // the command never completes, not even when cancelled
  InterfaceVanishes, // from this command on the register window reads all ones, writes are lost
};

// The default response code of a ResponseCode fault: TPM_RC_FAILURE.
inline constexpr uint32_t kDefaultFaultResponseCode = 0x101;
// The default tag of a WrongTag fault: TPM_ST_RSP_COMMAND, the tag a TPM 1.2 answers with.
inline constexpr uint16_t kDefaultFaultTag = 0x00C4;
// The default length of a TooLong response: the whole CRB data buffer, more than any command's
// answer needs.
inline constexpr uint32_t kDefaultTooLongLength = 0xF80;

struct CommandFault {
  std::optional<uint32_t> command_code;   // none: any command
  std::optional<unsigned> occurrence = 1; // 1: the first matching command of the boot; none: every
  std::optional<size_t> boot;             // index into the board's boots; none: every boot
  FaultEffect effect = FaultEffect::ResponseCode;
  uint32_t response_code = kDefaultFaultResponseCode;
  std::optional<uint32_t> length; // CutShort (default half the response) and TooLong
  uint16_t tag = kDefaultFaultTag;
};

// "TPM2_PCR_Extend #2 at boot 1: response code 0x101" and the like.
std::string Describe(const CommandFault& fault);
std::string EffectName(FaultEffect effect);

// What a device must do with the command it just passed to the engine.
enum class InterfaceEffect : uint8_t { None, NoCompletion, Vanish };

// The fault list of a board, with the occurrence counts of the current boot. Occurrences count
// across the attempts of a boot (a boot that the module resets continues its count).
class CommandFaults {
public:
  explicit CommandFaults(std::vector<CommandFault> faults = {}) : faults_(std::move(faults)) {}

  // Starts counting occurrences afresh for the boot with this index.
  void StartBoot(size_t boot);
  // Counts the command and answers the first fault that applies to it, if any.
  std::optional<CommandFault> Match(std::span<const uint8_t> command);

  // Set by the engine for the device that sent the command; taking it clears it.
  void SetInterfaceEffect(InterfaceEffect effect) { pending_ = effect; }
  InterfaceEffect TakeInterfaceEffect();

  const std::vector<CommandFault>& Faults() const { return faults_; }

private:
  std::vector<CommandFault> faults_;
  std::vector<unsigned> seen_; // per fault: matching commands seen in this boot
  size_t boot_ = 0;
  InterfaceEffect pending_ = InterfaceEffect::None;
};

// The bytes the TPM delivers for a response under a CutShort, TooLong or WrongTag fault; the
// response unchanged under any other.
std::vector<uint8_t> DistortResponse(const CommandFault& fault, std::vector<uint8_t> response);

} // namespace sim
