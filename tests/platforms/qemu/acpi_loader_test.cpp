// QEMU's linker/loader as the ROM runs it (ALLOCATE, ADD_POINTER, ADD_CHECKSUM into the reserved
// area; every malformed command refused with a message naming it), and the TPM2 table's log area
// found from the RSDP it placed.

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "platforms/qemu/acpi/table_loader.h"
#include "platforms/qemu/acpi/tpm2_table.h"
#include "tests/platforms/qemu/handoff_message.h"
#include "tests/platforms/qemu/loader_script.h"

namespace {

// Runs QEMU-style loader scripts against a fake fw_cfg and a RAM buffer that stands for the
// reserved area, then checks the bytes left in RAM and the refusal text, which is empty on
// success. RunScript is the one path into the loader; the refused scripts come from a table in
// which each case has its expected line. The log-area tests go one step further: FindArea runs the
// loader first and hands the files it placed to FindLogArea. Faults in the tables are set in
// fw_cfg's files before that run, so the loader's pointer and checksum patches land on top of
// them.
constexpr uint32_t AreaAddress = 0x7F00000;
constexpr uint32_t AreaSize = 0x100000;

// The entries in files point into ram's heap buffer. Moving a Loaded keeps them valid, while a
// copy's entries would still point at the first one's buffer.
struct Loaded {
  std::vector<uint8_t> ram = std::vector<uint8_t>(AreaSize, 0);
  qemu::LoadedFiles files;
  std::string refusal;
};

// A smaller areaSize shrinks only the window the loader is told of. The buffer keeps its full
// size, so a write past the window stays in memory the test can inspect.
Loaded RunScript(const std::vector<uint8_t>& script, qemu_test::FakeFwCfg& fwCfg,
                 uint32_t areaSize = AreaSize) {
  Loaded loaded;
  const qemu::RamWindow window{loaded.ram.data(), AreaAddress, areaSize};
  loaded.refusal = qemu_test::RefusalLine(qemu::RunTableLoader(
      script.data(), static_cast<uint32_t>(script.size()), fwCfg.Source(), window, loaded.files));
  return loaded;
}

// The ACPI checksum rule: the bytes a checksum covers, its own byte included, add up to 0 modulo
// 256.
uint8_t Sum(const uint8_t* bytes, size_t length) {
  return static_cast<uint8_t>(std::accumulate(bytes, bytes + length, 0u));
}

// Copies instead of casting because the fields read here may be unaligned, such as the 16-bit
// value at offset 1.
template <typename T> T Get(const uint8_t* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof(value));
  return value;
}

TEST(TableLoader, PlacesPatchesAndChecksumsQemusFiles) {
  qemu_test::QemuAcpi acpi;
  Loaded loaded = RunScript(acpi.script.Padded(), acpi.fwCfg);
  ASSERT_EQ(loaded.refusal, "");
  ASSERT_EQ(loaded.files.Count, 3u);
  const qemu::LoadedFile* rsdp = loaded.files.Find("etc/acpi/rsdp");
  const qemu::LoadedFile* tables = loaded.files.Find("etc/acpi/tables");
  const qemu::LoadedFile* log = loaded.files.Find("etc/tpm/log");
  ASSERT_TRUE(rsdp && tables && log);
  // In script order, each at its alignment, within the area.
  EXPECT_EQ(rsdp->Address, AreaAddress);
  EXPECT_EQ(tables->Address, AreaAddress + 64);
  EXPECT_EQ(log->Address, tables->Address + qemu_test::QemuAcpi::TablesSize);
  // Used runs from the area's start to the end of the last file, so alignment gaps between files
  // count as used.
  EXPECT_EQ(loaded.files.Used, log->Address + log->Size - AreaAddress);
  EXPECT_EQ(tables->Bytes, loaded.ram.data() + 64);

  const uint8_t* tpm2 = tables->Bytes + qemu_test::QemuAcpi::Tpm2Offset;
  const uint8_t* rsdt = tables->Bytes + qemu_test::QemuAcpi::RsdtOffset;
  EXPECT_EQ(Get<uint64_t>(tpm2 + 0x44), log->Address) << "LASA";
  EXPECT_EQ(Get<uint32_t>(rsdt + 36), tables->Address + qemu_test::QemuAcpi::Tpm2Offset);
  EXPECT_EQ(Get<uint32_t>(rsdp->Bytes + 16), tables->Address + qemu_test::QemuAcpi::RsdtOffset);
  // 0x4C is the table's length up to the end of the 8-byte LASA at 0x44. The sum holds only if the
  // checksum is taken after the pointer is patched in.
  EXPECT_EQ(Sum(tpm2, 0x4C), 0);
  // A table of zeros would also sum to 0, so the checksum byte itself has to be set.
  EXPECT_NE(tpm2[9], 0);
  EXPECT_EQ(Sum(rsdt, 40), 0);
  EXPECT_EQ(Sum(rsdp->Bytes, 20), 0);
  EXPECT_EQ(std::memcmp(rsdp->Bytes, "RSD PTR ", 8), 0) << "the file's bytes were read";
}

TEST(TableLoader, PointersAddToTheValueInPlaceInTheirWidth) {
  qemu_test::FakeFwCfg fwCfg;
  // Three little-endian fields follow each other: 0xF0 in one byte, 0x01FF in two, then a zero
  // byte and 5 in four. The closing 0xAA shows whether the last addition writes too far.
  fwCfg.files["a"] = {0xF0, 0xFF, 0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0xAA};
  fwCfg.files["b"] = {0};
  qemu_test::LoaderScript script;
  script.Allocate("a", 1, 1)
      .Allocate("b", 0x10, 1)
      .AddPointer("a", "b", 0, 1)
      .AddPointer("a", "b", 1, 2)
      .AddPointer("a", "b", 4, 4);
  Loaded loaded = RunScript(script.Bytes(), fwCfg);
  ASSERT_EQ(loaded.refusal, "");
  // b lies at AreaAddress + 0x10: the 1-byte sum drops its carry, the 2-byte one keeps its own.
  EXPECT_EQ(loaded.ram[0], 0x00);
  // 0x01FF + 0x0010 = 0x020F: the low 16 bits of b's address are added and the carry reaches the
  // high byte.
  EXPECT_EQ(Get<uint16_t>(loaded.ram.data() + 1), 0x020F);
  EXPECT_EQ(loaded.ram[3], 0x00);
  EXPECT_EQ(Get<uint32_t>(loaded.ram.data() + 4), AreaAddress + 0x10 + 5);
  EXPECT_EQ(loaded.ram[8], 0xAA);
}

// Type 9 is refused as unknown when it is reached, so an empty refusal shows that the loader ended
// at the zero padding before it.
TEST(TableLoader, StopsAtTheFirstZeroCommand) {
  qemu_test::QemuAcpi acpi;
  std::vector<uint8_t> script = acpi.script.Padded();
  script[qemu::LoaderCommandSize * 20] = 9; // a bad command after the end
  EXPECT_EQ(RunScript(script, acpi.fwCfg).refusal, "");
}

// The line starts out as the message's tail, led by the index of the failing command counted from
// 0; LoaderCases completes it. The name becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores.
struct LoaderCase {
  const char* name;
  qemu_test::LoaderScript script;
  std::string line;
  uint32_t areaSize = AreaSize;
};

// Puts one valid allocation at index 0, so a command chained after it is command 1 in the expected
// message.
qemu_test::LoaderScript Allocated() {
  qemu_test::LoaderScript script;
  script.Allocate("etc/acpi/tables", 64, 1);
  return script;
}

std::vector<LoaderCase> LoaderCases() {
  const std::string prefix = "qemurom: error etc/table-loader command ";
  // The bounds cases rest on a file of 0x100 bytes. A 4-byte pointer at 0xFD ends at 0x101, and so
  // does a checksum range of 0x11 bytes from 0xF0. Offset 0xFFFFFFFE plus 4 wraps to 2 in 32 bits,
  // which a check on the plain sum would let through. NoRoom offers 0xFF bytes, one too few.
  std::vector<LoaderCase> cases = {
      {"UnknownType", Allocated().Raw(9), "1: unknown command type 0x9"},
      {"WritePointer", Allocated().Raw(4), "1: WRITE_POINTER is not supported"},
      {"FileFwCfgLacks", qemu_test::LoaderScript().Allocate("etc/acpi/missing", 1, 1),
       "0: fw_cfg holds no file etc/acpi/missing"},
      {"AllocatedTwice", Allocated().Allocate("etc/acpi/tables", 64, 1),
       "1: allocates a file twice: etc/acpi/tables"},
      {"NoRoom", Allocated(), "0: the reserved area has no room for etc/acpi/tables", 0xFF},
      {"AlignmentNotAPowerOfTwo", qemu_test::LoaderScript().Allocate("etc/acpi/tables", 48, 1),
       "0: alignment is not a power of two 0x30"},
      {"UnknownZone", qemu_test::LoaderScript().Allocate("etc/acpi/tables", 64, 3),
       "0: unknown allocation zone 0x3"},
      {"NameWithoutNul", qemu_test::LoaderScript().Allocate(std::string(56, 'n'), 64, 1),
       "0: a file name fills its 56 bytes without a NUL: nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
       "nnnnnnnnnnnnnnn"},
      {"EmptyName", qemu_test::LoaderScript().Allocate("", 64, 1), "0: names no file"},
      {"PointerIntoAFileNotAllocated",
       Allocated().AddPointer("etc/acpi/rsdp", "etc/acpi/tables", 0, 4),
       "1: names a file not allocated before: etc/acpi/rsdp"},
      {"PointerFromAFileNotAllocated",
       Allocated().AddPointer("etc/acpi/tables", "etc/tpm/log", 0, 4),
       "1: names a file not allocated before: etc/tpm/log"},
      {"PointerPastTheFile", Allocated().AddPointer("etc/acpi/tables", "etc/acpi/tables", 0xFD, 4),
       "1: pointer lies outside etc/acpi/tables"},
      {"PointerOffsetWraps",
       Allocated().AddPointer("etc/acpi/tables", "etc/acpi/tables", 0xFFFFFFFE, 4),
       "1: pointer lies outside etc/acpi/tables"},
      {"PointerSize3", Allocated().AddPointer("etc/acpi/tables", "etc/acpi/tables", 0, 3),
       "1: pointer size is not 1, 2, 4 or 8 0x3"},
      {"ChecksumResultPastTheFile", Allocated().AddChecksum("etc/acpi/tables", 0x100, 0, 4),
       "1: checksum range lies outside etc/acpi/tables"},
      {"ChecksumRangePastTheFile", Allocated().AddChecksum("etc/acpi/tables", 0, 0xF0, 0x11),
       "1: checksum range lies outside etc/acpi/tables"},
      {"ChecksumOfAFileNotAllocated", Allocated().AddChecksum("etc/acpi/rsdp", 0, 0, 1),
       "1: names a file not allocated before: etc/acpi/rsdp"},
  };
  for (LoaderCase& c : cases) {
    c.line = prefix + c.line + "\n";
  }
  return cases;
}

class RefusedScript : public testing::TestWithParam<LoaderCase> {};

TEST_P(RefusedScript, IsRefusedNamingTheCommand) {
  qemu_test::FakeFwCfg fwCfg;
  // The only file in fw_cfg, and its size is what the out-of-range cases are measured against.
  fwCfg.files["etc/acpi/tables"] = std::vector<uint8_t>(0x100, 0);
  EXPECT_EQ(RunScript(GetParam().script.Bytes(), fwCfg, GetParam().areaSize).refusal,
            GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(TableLoader, RefusedScript, testing::ValuesIn(LoaderCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The script's first command allocates the RSDP, so its read is the first to fail and the message
// names command 0.
TEST(TableLoader, RefusesAFailedRead) {
  qemu_test::QemuAcpi acpi;
  acpi.fwCfg.failReads = true;
  EXPECT_EQ(RunScript(acpi.script.Bytes(), acpi.fwCfg).refusal,
            "qemurom: error etc/table-loader command 0: reading from fw_cfg failed: "
            "etc/acpi/rsdp\n");
}

// File and area are both 0x100 bytes, the exact fit that NoRoom misses by one. The byte at 0x100
// is outside the window but inside the buffer, so an overrun would show.
TEST(TableLoader, FillsTheAreaToItsLastByteAndNoFurther) {
  qemu_test::FakeFwCfg fwCfg;
  fwCfg.files["etc/acpi/tables"] = std::vector<uint8_t>(0x100, 0x11);
  Loaded loaded = RunScript(Allocated().Bytes(), fwCfg, 0x100);
  ASSERT_EQ(loaded.refusal, "");
  EXPECT_EQ(loaded.ram[0xFF], 0x11);
  EXPECT_EQ(loaded.ram[0x100], 0x00);
}

// Keeps the loader's result beside the area because area.Bytes points into its RAM.
struct AreaFound {
  qemu::LogArea area;
  std::string refusal;
  Loaded loaded;
};

// Change the files in acpi before this call: the loader reads them here, and FindLogArea sees only
// the placed copies.
AreaFound FindArea(qemu_test::QemuAcpi& acpi) {
  AreaFound found;
  found.loaded = RunScript(acpi.script.Padded(), acpi.fwCfg);
  EXPECT_EQ(found.loaded.refusal, "");
  found.refusal = qemu_test::RefusalLine(qemu::FindLogArea(found.loaded.files, found.area));
  return found;
}

TEST(LogArea, IsTheLoadersLogFileThatTheTpm2TableNames) {
  qemu_test::QemuAcpi acpi;
  AreaFound found = FindArea(acpi);
  ASSERT_EQ(found.refusal, "");
  const qemu::LoadedFile* log = found.loaded.files.Find("etc/tpm/log");
  EXPECT_EQ(found.area.Address, log->Address);
  EXPECT_EQ(found.area.Size, 0x10000u);
  EXPECT_EQ(found.area.Bytes, log->Bytes);
}

// Without the TPM2 signature the table is just another one to pass over. That is no error: the
// refusal stays empty and a null Bytes tells the caller there is no log area.
TEST(LogArea, IsAbsentWithoutATpm2Table) {
  qemu_test::QemuAcpi acpi;
  std::memcpy(acpi.fwCfg.files["etc/acpi/tables"].data() + qemu_test::QemuAcpi::Tpm2Offset, "SSDT",
              4);
  AreaFound found = FindArea(acpi);
  EXPECT_EQ(found.refusal, "");
  EXPECT_EQ(found.area.Bytes, nullptr);
}

TEST(LogArea, RefusesTablesThatDoNotLeadToALogInTheLoadersFiles) {
  const std::string prefix = "qemurom: error ACPI tables: ";
  {
    // 0x4B is one byte short of 0x4C, where the LASA field ends.
    qemu_test::QemuAcpi acpi(0x10000, 0x4B);
    EXPECT_EQ(FindArea(acpi).refusal,
              prefix + "the TPM2 table is too short for a log area, bytes: 0x4b\n");
  }
  {
    qemu_test::QemuAcpi acpi(0x10000);
    // The log is placed at 0x7F00000 + 0x40 + 0x100 = 0x7F00140, the address in the message.
    acpi.fwCfg.files["etc/tpm/log"].resize(0xFFFF); // LAML reaches one byte past the file
    const AreaFound found = FindArea(acpi);
    EXPECT_EQ(found.refusal, prefix +
                                 "the TPM2 table's log area lies outside the loader's files, at "
                                 "0x7f00140\n");
  }
  {
    qemu_test::QemuAcpi acpi;
    // ADD_POINTER adds the tables' address to the value in place: 0xF0 + 0x7F00040 = 0x7F00130. A
    // 36-byte table header there would end at 0x7F00154, beyond the tables file's end at
    // 0x7F00140. The log file that follows directly does not make the range valid.
    acpi.fwCfg.files["etc/acpi/tables"][qemu_test::QemuAcpi::RsdtOffset + 36] = 0xF0;
    EXPECT_EQ(FindArea(acpi).refusal,
              prefix + "a table lies outside the loader's files, at 0x7f00130\n");
  }
  {
    qemu_test::QemuAcpi acpi;
    acpi.fwCfg.files["etc/acpi/rsdp"][16] = 0xC4; // the RSDT's header reaches past the file
    EXPECT_EQ(FindArea(acpi).refusal,
              prefix + "the RSDT or XSDT lies outside the loader's files, at 0x7f00104\n");
  }
  {
    qemu_test::QemuAcpi acpi;
    // The loader finds the file by name and checksums it with the changed byte, so the signature
    // is what FindLogArea has to object to.
    acpi.fwCfg.files["etc/acpi/rsdp"][0] = 'r';
    EXPECT_EQ(FindArea(acpi).refusal, prefix + "no RSDP signature in etc/acpi/rsdp\n");
  }
}

} // namespace
