// A flash image file from disk, mapped so that its last byte lies at 0xFFFFFFFF.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace mbsim {

inline constexpr size_t kMaxFlashImageSize = 16u << 20;

// The file's bytes. Throws an mbsim::Error naming the file when it cannot be read, is empty, or
// is larger than 16 MiB.
std::vector<uint8_t> ReadFlashImage(const std::filesystem::path& path);

// The u32 at physical address 0xFFFFFF28 of an image that ends at 0xFFFFFFFF.
uint32_t DescriptorPointerOf(const std::vector<uint8_t>& image);

} // namespace mbsim
