// QEMU's linker/loader commands as the tests and the fuzz seeds write them, and a fw_cfg of named
// files for the loader to read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platforms/qemu/acpi/table_loader.h"

namespace qemu_test {

class LoaderScript {
public:
  LoaderScript& Allocate(const std::string& file, uint32_t alignment, uint8_t zone) {
    uint8_t* command = Next(1);
    Name(command + 4, file);
    Put32(command + 60, alignment);
    command[64] = zone;
    return *this;
  }
  LoaderScript& AddPointer(const std::string& destination, const std::string& source,
                           uint32_t offset, uint8_t size) {
    uint8_t* command = Next(2);
    Name(command + 4, destination);
    Name(command + 60, source);
    Put32(command + 116, offset);
    command[120] = size;
    return *this;
  }
  LoaderScript& AddChecksum(const std::string& file, uint32_t result, uint32_t start,
                            uint32_t length) {
    uint8_t* command = Next(3);
    Name(command + 4, file);
    Put32(command + 60, result);
    Put32(command + 64, start);
    Put32(command + 68, length);
    return *this;
  }
  // A command of any type, its other bytes zero.
  LoaderScript& Raw(uint32_t type) {
    Next(type);
    return *this;
  }
  // Pads to QEMU's 4096 bytes with zeros, which end the script.
  std::vector<uint8_t> Padded() const {
    std::vector<uint8_t> bytes = bytes_;
    bytes.resize(4096, 0);
    return bytes;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
  uint8_t* Next(uint32_t type) {
    bytes_.resize(bytes_.size() + qemu::LoaderCommandSize, 0);
    uint8_t* command = bytes_.data() + bytes_.size() - qemu::LoaderCommandSize;
    Put32(command, type);
    return command;
  }
  static void Name(uint8_t* at, const std::string& name) {
    std::memcpy(at, name.data(), std::min<size_t>(name.size(), qemu::LoaderFileNameSize));
  }
  static void Put32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }

  std::vector<uint8_t> bytes_;
};

// fw_cfg's files by name; keys are given in name order from 0x20.
struct FakeFwCfg {
  std::map<std::string, std::vector<uint8_t>> files;
  bool failReads = false;

  qemu::LoaderFileSource Source() { return {Find, Read, this}; }

private:
  static bool Find(void* context, const char* name, uint16_t& key, uint32_t& size) {
    auto& self = *static_cast<FakeFwCfg*>(context);
    uint16_t next = 0x20;
    for (const auto& [fileName, bytes] : self.files) {
      if (fileName == name) {
        key = next;
        size = static_cast<uint32_t>(bytes.size());
        return true;
      }
      ++next;
    }
    return false;
  }
  static bool Read(void* context, uint16_t key, uint8_t* destination, uint32_t size) {
    auto& self = *static_cast<FakeFwCfg*>(context);
    auto file = self.files.begin();
    std::advance(file, key - 0x20);
    if (self.failReads || size != file->second.size()) {
      return false;
    }
    if (size != 0) {
      std::memcpy(destination, file->second.data(), size);
    }
    return true;
  }
};

// QEMU's q35 tables in small: etc/acpi/rsdp (revision 0) leads through an RSDT in
// etc/acpi/tables to a 76-byte TPM2 table whose LASA is patched to etc/tpm/log (logSize bytes),
// as QEMU's script does it; the offsets in the tables file are those below.
struct QemuAcpi {
  static constexpr uint32_t RsdtOffset = 0x40;
  static constexpr uint32_t Tpm2Offset = 0x80;
  static constexpr uint32_t TablesSize = 0x100;

  FakeFwCfg fwCfg;
  LoaderScript script;

  explicit QemuAcpi(uint32_t logSize = 0x10000, uint8_t tpm2Length = 0x4C) {
    std::vector<uint8_t> rsdp(20, 0);
    std::memcpy(rsdp.data(), "RSD PTR ", 8);
    Put32(rsdp, 16, RsdtOffset);
    std::vector<uint8_t> tables(TablesSize, 0);
    Header(tables, RsdtOffset, "RSDT", 36 + 4);
    Put32(tables, RsdtOffset + 36, Tpm2Offset);
    Header(tables, Tpm2Offset, "TPM2", tpm2Length);
    Put32(tables, Tpm2Offset + 0x30, 6); // start method: tpm-tis
    Put32(tables, Tpm2Offset + 0x40, logSize);
    fwCfg.files["etc/acpi/rsdp"] = rsdp;
    fwCfg.files["etc/acpi/tables"] = tables;
    fwCfg.files["etc/tpm/log"] = std::vector<uint8_t>(logSize, 0);
    script.Allocate("etc/acpi/rsdp", 16, 2)
        .Allocate("etc/acpi/tables", 64, 1)
        .Allocate("etc/tpm/log", 1, 1)
        .AddPointer("etc/acpi/tables", "etc/tpm/log", Tpm2Offset + 0x44, 8)
        .AddChecksum("etc/acpi/tables", Tpm2Offset + 9, Tpm2Offset, tpm2Length)
        .AddPointer("etc/acpi/tables", "etc/acpi/tables", RsdtOffset + 36, 4)
        .AddChecksum("etc/acpi/tables", RsdtOffset + 9, RsdtOffset, 40)
        .AddPointer("etc/acpi/rsdp", "etc/acpi/tables", 16, 4)
        .AddChecksum("etc/acpi/rsdp", 8, 0, 20);
  }

private:
  static void Put32(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value) {
    std::memcpy(bytes.data() + offset, &value, 4);
  }
  static void Header(std::vector<uint8_t>& bytes, uint32_t offset, const char* signature,
                     uint32_t length) {
    std::memcpy(bytes.data() + offset, signature, 4);
    Put32(bytes, offset + 4, length);
  }
};

} // namespace qemu_test
