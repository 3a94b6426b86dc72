/*
 * Chooses the fault a command meets and spoils response bytes to suit. StartBoot zeroes one count
 * per fault, and Match advances those counts command by command, so its answer depends on the
 * order of calls. Byte changes are made by DistortResponse, while an interface effect waits in a
 * single pending slot until TakeInterfaceEffect empties it.
 */
#include "sim/tpm/faults/command_faults.h"

#include <cstdio>

#include "sim/tpm/engine/tpm2_wire.h"

namespace sim {

namespace {

void PutU16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<uint8_t>(value);
}

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  PutU16(bytes, at, static_cast<uint16_t>(value >> 16));
  PutU16(bytes, at + 2, static_cast<uint16_t>(value));
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%X", value);
  return text;
}

} // namespace

std::string EffectName(FaultEffect effect) {
  switch (effect) {
  case FaultEffect::ResponseCode:
    return "response_code";
  case FaultEffect::CutShort:
    return "cut_short";
  case FaultEffect::TooLong:
    return "too_long";
  case FaultEffect::WrongTag:
    return "wrong_tag";
  case FaultEffect::NoCompletion:
    return "no_completion";
  case FaultEffect::InterfaceVanishes:
    return "interface_vanishes";
  }
  return "unknown";
}

std::string Describe(const CommandFault& fault) {
  std::string text = fault.command_code ? tpm2::CommandName(*fault.command_code) : "any command";
  text += fault.occurrence ? " #" + std::to_string(*fault.occurrence) : " (every one)";
  // The stored index is zero-based but the text counts from one: index 0 prints "in boot 1".
  text += fault.boot ? " in boot " + std::to_string(*fault.boot + 1) : " in every boot";
  text += ": " + EffectName(fault.effect);
  switch (fault.effect) {
  case FaultEffect::ResponseCode:
    text += " " + Hex(fault.response_code);
    break;
  case FaultEffect::CutShort:
  case FaultEffect::TooLong:
    if (fault.length) {
      text += " to " + std::to_string(*fault.length) + " bytes";
    }
    break;
  case FaultEffect::WrongTag:
    text += " " + Hex(fault.tag);
    break;
  default:
    break;
  }
  return text;
}

void CommandFaults::StartBoot(size_t boot) {
  boot_ = boot;
  seen_.assign(faults_.size(), 0);
  // An effect nobody took must not strike the first command of the new boot.
  pending_ = InterfaceEffect::None;
}

std::optional<CommandFault> CommandFaults::Match(std::span<const uint8_t> command) {
  // Gives each fault a counter even if StartBoot has not run; existing counts are kept.
  seen_.resize(faults_.size(), 0);
  const uint32_t code = tpm2::CodeField(command);
  std::optional<CommandFault> match;
  for (size_t i = 0; i < faults_.size(); ++i) {
    const CommandFault& fault = faults_[i];
    if ((fault.boot && *fault.boot != boot_) ||
        (fault.command_code && *fault.command_code != code)) {
      continue;
    }
    // Counting goes on after a match is found, so later faults keep true counts. With "first X"
    // listed before "second of any command", an X raises both to 1 and meets the former; the next
    // command raises the latter to 2 and meets it.
    ++seen_[i];
    if (!match && (!fault.occurrence || *fault.occurrence == seen_[i])) {
      match = fault;
    }
  }
  return match;
}

InterfaceEffect CommandFaults::TakeInterfaceEffect() {
  const InterfaceEffect effect = pending_;
  pending_ = InterfaceEffect::None;
  return effect;
}

std::vector<uint8_t> DistortResponse(const CommandFault& fault, std::vector<uint8_t> response) {
  switch (fault.effect) {
  case FaultEffect::CutShort:
    // The cap keeps a cut from lengthening the response; without a length, 10 bytes become 5.
    response.resize(std::min<size_t>(fault.length.value_or(response.size() / 2), response.size()));
    break;
  case FaultEffect::TooLong: {
    // At least 6 bytes, since the size field written below fills offsets 2 to 5. A response
    // already longer keeps its length.
    const size_t length = std::max<size_t>(fault.length.value_or(kDefaultTooLongLength), 6);
    if (length > response.size()) {
      response.resize(length, 0);
    }
    PutU32(response, 2, static_cast<uint32_t>(response.size()));
    break;
  }
  case FaultEffect::WrongTag:
    if (response.size() >= 2) {
      PutU16(response, 0, fault.tag);
    }
    break;
  default:
    break;
  }
  return response;
}

} // namespace sim
