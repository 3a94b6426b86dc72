/*
 * Loads a shared object so that it shares nothing with other loads of the same file, and remembers
 * its writable section for later resets. The constructor reads the image, finds the section's
 * address and size in the section headers, loads a temporary duplicate and snapshots the section
 * from memory. RestoreData writes that snapshot back, while Symbol and Variable resolve names in
 * this load alone through handle_.
 */
#include "sim/module_data_copy.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "sim/module_data_bytes.h"

namespace sim {

namespace {

constexpr char kDataSection[] = "peim_data";

std::vector<char> ReadImage(const std::filesystem::path& image) {
  std::ifstream in(image, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read the shared module " + image.string());
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file of its own for the copy: the loader shares one loaded object among loads of one file.
std::string WriteTemporaryFile(const std::vector<char>& bytes) {
  std::string path = (std::filesystem::temp_directory_path() / "peim_module.XXXXXX").string();
  const int fd = mkstemp(path.data());
  if (fd < 0) {
    throw std::runtime_error("cannot create a copy of the shared module in " + path);
  }
  // A short write counts as a failure too, and the partial file is removed before the throw.
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  if (!written) {
    unlink(path.c_str());
    throw std::runtime_error("cannot write the copy of the shared module " + path);
  }
  return path;
}

// Address and size of the data section in the image, from its section headers.
std::pair<uintptr_t, size_t> FindDataSection(const std::vector<char>& bytes) {
  // The headers are copied out, since an offset into a byte buffer promises them no alignment.
  ElfW(Ehdr) header;
  std::memcpy(&header, bytes.data(), sizeof(header));
  const auto section = [&](size_t index) {
    ElfW(Shdr) s;
    std::memcpy(&s, bytes.data() + header.e_shoff + index * sizeof(s), sizeof(s));
    return s;
  };
  const ElfW(Shdr) names = section(header.e_shstrndx);
  for (size_t i = 0; i < header.e_shnum; ++i) {
    const ElfW(Shdr) s = section(i);
    // sh_name is an offset into the section name table, whose own header e_shstrndx selects.
    if (std::strcmp(bytes.data() + names.sh_offset + s.sh_name, kDataSection) == 0) {
      return {s.sh_addr, s.sh_size};
    }
  }
  throw std::runtime_error("the shared module has no peim_data section");
}

} // namespace

ModuleCopy::ModuleCopy(const std::filesystem::path& image) {
  const std::vector<char> bytes = ReadImage(image);
  const auto [address, size] = FindDataSection(bytes);
  const std::string path = WriteTemporaryFile(bytes);
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  // The mapping outlives the file's name, so the file goes at once, before the check below, and a
  // failed load leaves nothing behind either.
  unlink(path.c_str());
  if (handle_ == nullptr) {
    throw std::runtime_error(std::string("cannot load the shared module: ") + dlerror());
  }
  link_map* map = nullptr;
  dlinfo(handle_, RTLD_DI_LINKMAP, &map);
  // The section header holds a link-time address and l_addr is the load offset: a section at
  // 0x5000 in an object loaded at offset 0x7f0000000000 lies at 0x7f0000005000.
  data_ = {reinterpret_cast<uint8_t*>(map->l_addr + address), size};
  // Taken after dlopen has applied the relocations, so pointers in the data are restored with
  // their loaded values.
  initial_ = ReadDataBytes(data_.data(), data_.data() + data_.size());
}

ModuleCopy::~ModuleCopy() {
  dlclose(handle_);
}

void* ModuleCopy::Symbol(const char* name) const {
  void* address = dlsym(handle_, name);
  if (address == nullptr) {
    throw std::runtime_error(std::string("the shared module exports no ") + name);
  }
  return address;
}

std::span<uint8_t> ModuleCopy::Variable(const char* name) const {
  void* address = Symbol(name);
  Dl_info info{};
  void* entry = nullptr;
  // The symbol table entry supplies the variable's size, which dlsym does not give. Without an
  // entry the span is empty.
  dladdr1(address, &info, &entry, RTLD_DL_SYMENT);
  const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
  return {static_cast<uint8_t*>(address), symbol != nullptr ? symbol->st_size : 0};
}

void ModuleCopy::RestoreData() {
  WriteDataBytes(data_.data(), initial_);
}

} // namespace sim
