// Event-log contents for people: TCG event-type names, hex forms and event data decoded where
// it is text or a known structure.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "sim/eventlog/event.h"
#include "sim/eventlog/spec_id_event.h"

namespace eventlog {

// The TCG name (EV_S_CRTM_VERSION), or std::nullopt for a type without one.
std::optional<std::string> FindEventTypeName(uint32_t type);
// The TCG name, or the value in hex (0x00000013) for a type without one.
std::string EventTypeName(uint32_t type);

std::string HexString(std::span<const uint8_t> bytes);
// The first 8 hex digits and "..", or the whole when it is no longer.
std::string ShortHex(std::span<const uint8_t> bytes);

// One line: text events as their text, known structures by their fields, other data as its
// size and first bytes.
std::string DescribeEventData(const Event& event);
std::string DescribeSpecIdEvent(const SpecIdEvent& spec_id);

} // namespace eventlog
