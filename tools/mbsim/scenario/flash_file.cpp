/*
 * Loads a flash image whole and reads the descriptor pointer near its end. ReadFlashImage settles
 * the file's kind and size before it allocates, and reports failures as errors that name the file.
 * DescriptorPointerOf works on the bytes alone, counting back from the end of the image.
 */
#include "tools/mbsim/scenario/flash_file.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "pi/firmware_descriptor.h"
#include "pi/guids.h"
#include "tools/mbsim/error/error.h"

namespace mbsim {

std::vector<uint8_t> ReadFlashImage(const std::filesystem::path& path) {
  const std::string name = path.string();
  std::error_code error;
  // The error_code overloads do not throw filesystem errors, so a path that cannot be examined is
  // also reported as missing.
  if (!std::filesystem::exists(path, error)) {
    throw FileError(name, "no such flash image");
  }
  if (!std::filesystem::is_regular_file(path, error)) {
    throw FileError(name, "not a regular file");
  }
  const uintmax_t size = std::filesystem::file_size(path, error);
  if (error) {
    throw FileError(name, "cannot read its size: " + error.message());
  }
  if (size == 0) {
    throw FileError(name, "the flash image is empty");
  }
  if (size > kMaxFlashImageSize) {
    throw FileError(name, "the flash image is " + std::to_string(size) +
                              " bytes; at most 16 MiB (" + std::to_string(kMaxFlashImageSize) +
                              " bytes) fit below 0xFFFFFFFF beside the platform's registers");
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Catches a file that shrank after its size was taken.
  if (!in || static_cast<uintmax_t>(in.gcount()) != size) {
    throw FileError(name, "cannot read the flash image");
  }
  return bytes;
}

uint32_t DescriptorPointerOf(const std::vector<uint8_t>& image) {
  // Needs 64 bits, as 4 GiB does not fit in 32. For the pointer at 0xFFFFFF28 the distance is
  // 0xD8, or 216 bytes.
  const uint64_t from_end = 0x100000000ull - pi::firmware_descriptor::PointerAddress;
  // An image too short to reach the pointer yields all ones, and the subtraction below cannot
  // wrap.
  if (image.size() < from_end) {
    return 0xFFFFFFFF;
  }
  const size_t offset = image.size() - static_cast<size_t>(from_end);
  uint32_t value = 0;
  // Little-endian: bytes 78 56 34 12 give 0x12345678.
  for (unsigned i = 0; i < 4; ++i) {
    value |= static_cast<uint32_t>(image[offset + i]) << (8 * i);
  }
  return value;
}

} // namespace mbsim
