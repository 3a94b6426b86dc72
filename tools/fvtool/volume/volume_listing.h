// What a volume or a single FFS file holds, for a person (text) and for scripts (JSON): the
// volume's header, and per file its name, type, size, sections, decoded dependency expression,
// user-interface name, version and the base and entry point of its image.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "tools/fvtool/common/bytes.h"

namespace fvtool {

// Reads the volume (throwing FormatError as ReadVolume does) and describes it.
nlohmann::json DescribeVolume(ByteView volume);

std::string VolumeText(const nlohmann::json& description);

// Whether `bytes` start with a volume header's signature (otherwise list takes them as one FFS
// file).
bool IsVolume(ByteView bytes);

// Reads one FFS file (State for erase polarity 1, nothing after it) and describes it as a volume's
// file, its offsets from the file's start.
nlohmann::json DescribeFfsFile(ByteView bytes);

std::string FfsFileText(const nlohmann::json& description);

} // namespace fvtool
