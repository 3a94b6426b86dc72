// One loaded copy of the shared module: a file copy of the shared object, loaded on its own so
// that its code and its writable data (the peim_data section) are its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace sim {

class ModuleCopy {
public:
  explicit ModuleCopy(const std::filesystem::path& image);
  ~ModuleCopy();
  ModuleCopy(const ModuleCopy&) = delete;
  ModuleCopy& operator=(const ModuleCopy&) = delete;

  // Address of an exported symbol.
  void* Symbol(const char* name) const;
  // The bytes of an exported variable.
  std::span<uint8_t> Variable(const char* name) const;
  // The writable data.
  std::span<uint8_t> Data() const { return data_; }
  // Puts the image's bytes back into the writable data.
  void RestoreData();

private:
  void* handle_ = nullptr;
  std::span<uint8_t> data_;
  std::vector<uint8_t> initial_;
};

} // namespace sim
