// The two copies of the module a board runs: the in-place copy's data is flash for the whole boot
// and the memory copy's starts from the image's bytes on its dispatch.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "peim/core/running_from_memory.h"
#include "peim/measurement/measurement.h"
#include "peim/tpm/transport/stall_timer.h"
#include "pi/guids.h"
#include "pi/tcg_event.h"
#include "sim/board/board.h"
#include "sim/module_data_bytes.h"
#include "sim/module_data_copies.h"

namespace {

sim::ModuleCopy& Copy(sim::DispatchPass pass) {
  return sim::ModuleCopies::Get().Copy(pass);
}

// Read uninstrumented: the data section holds sanitizer redzones between its variables.
bool AllZero(std::span<uint8_t> bytes) {
  const std::vector<uint8_t> read = sim::ReadDataBytes(bytes.data(), bytes.data() + bytes.size());
  return std::all_of(read.begin(), read.end(), [](uint8_t b) { return b == 0; });
}

sim::BoardConfig WithOneMeasurement() {
  sim::BoardConfig config;
  config.measurements = {
      {2, pi::EV_POST_CODE, {'o', 'p', 't', 'i', 'o', 'n'}, {'r', 'o', 'm'}, 0, {}}};
  return config;
}

// What a write to the in-place copy's data saw, made from a notification of the measurement
// service, which the memory dispatch installs.
struct InPlaceWrite {
  const char* variable;
  sim::Board* board = nullptr;
  std::vector<uint8_t> read_back;
  bool during_memory_pass = false;
};
InPlaceWrite* g_write = nullptr;

pi::Status SIM_EFIAPI WriteInPlaceData(pi::EFI_PEI_SERVICES**, pi::EFI_PEI_NOTIFY_DESCRIPTOR*,
                                       void*) {
  void* memory_installed = nullptr;
  g_write->during_memory_pass = !pi::IsError(g_write->board->Foundation()->LocatePpi(
      sim::kPermanentMemoryInstalledPpiGuid, 0, nullptr, &memory_installed));
  auto* at = static_cast<volatile uint8_t*>(
      Copy(sim::DispatchPass::InPlace).Variable(g_write->variable).data());
  *at = 0xA5;
  g_write->read_back.push_back(static_cast<uint8_t>(*at));
  return pi::EFI_SUCCESS;
}

const pi::EFI_PEI_NOTIFY_DESCRIPTOR kMeasurementNotify = {
    pi::EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | pi::EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
    &pi::guids::MeasurementPpi, WriteInPlaceData};

struct WriteCase {
  const char* variable;
  bool reported;
};

class InPlaceDataWrite
    : public ::testing::TestWithParam<std::tuple<WriteCase, sim::FlashWriteCheck>> {};

// Checked at hardware accesses, the writer sees its own write until the module next touches the
// hardware; either way the write is gone afterwards and reported unless the timer cache's.
TEST_P(InPlaceDataWrite, DuringTheMemoryPassDoesNotPersistAndIsAFaultUnlessTheTimerCache) {
  const auto& [c, check] = GetParam();
  InPlaceWrite write{c.variable, nullptr, {}, false};
  g_write = &write;
  sim::BoardConfig config;
  config.notifications = {&kMeasurementNotify};
  config.in_place_write_check = check;
  sim::Board board(std::move(config));
  write.board = &board;
  const sim::RunResult run = board.Run();
  g_write = nullptr;

  ASSERT_EQ(run.boots.size(), 1u);
  const sim::BootResult& boot = run.boots[0];
  EXPECT_TRUE(boot.end_of_pei);
  ASSERT_EQ(boot.dispatches.size(), 2u);
  EXPECT_EQ(boot.dispatches[1].status, pi::EFI_SUCCESS);
  EXPECT_TRUE(write.during_memory_pass);
  EXPECT_EQ(
      write.read_back,
      std::vector<uint8_t>{check == sim::FlashWriteCheck::EachWrite ? uint8_t{0} : uint8_t{0xA5}});
  EXPECT_TRUE(AllZero(Copy(sim::DispatchPass::InPlace).Variable(c.variable)));
  const std::vector<std::string> expected_faults =
      c.reported ? std::vector<std::string>{std::string(c.variable) +
                                            " written in the in-place copy of the module"}
                 : std::vector<std::string>{};
  EXPECT_EQ(boot.faults, expected_faults);
}

INSTANTIATE_TEST_SUITE_P(
    Variables, InPlaceDataWrite,
    ::testing::Combine(
        ::testing::Values(WriteCase{"RunningFromMemory", true}, WriteCase{"TscLeafCache", false}),
        ::testing::Values(sim::FlashWriteCheck::EachWrite, sim::FlashWriteCheck::AtHardwareAccess)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).variable) +
             (std::get<1>(info.param) == sim::FlashWriteCheck::EachWrite ? "EachWrite"
                                                                         : "AtHardwareAccess");
    });

const pi::EFI_PEI_NOTIFY_DESCRIPTOR kEndOfPeiNotify = {
    pi::EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | pi::EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
    &pi::guids::EFI_PEI_END_OF_PEI_PHASE_PPI, WriteInPlaceData};

// Without a TPM the module touches no hardware after its in-place dispatch: a write at the end of
// PEI is still undone, and reported as a fault of that boot.
TEST(InPlaceDataWriteAtHardwareAccess, AfterTheModulesLastAccessIsUndoneAndReportedInItsBoot) {
  InPlaceWrite write{"RunningFromMemory", nullptr, {}, false};
  g_write = &write;
  sim::BoardConfig config;
  config.tokens.tpm_device_instance = pi::Guid{};
  config.notifications = {&kEndOfPeiNotify};
  config.in_place_write_check = sim::FlashWriteCheck::AtHardwareAccess;
  sim::Board board(std::move(config));
  write.board = &board;
  const sim::RunResult run = board.Run();
  g_write = nullptr;

  ASSERT_EQ(run.boots.size(), 1u);
  EXPECT_EQ(write.read_back, std::vector<uint8_t>{0xA5});
  EXPECT_TRUE(AllZero(Copy(sim::DispatchPass::InPlace).Variable("RunningFromMemory")));
  EXPECT_EQ(
      run.boots[0].faults,
      std::vector<std::string>{"RunningFromMemory written in the in-place copy of the module"});
}

TEST(ModuleCopies, MemoryCopyStartsFromTheImageBytesAndKeepsItsWrites) {
  sim::ModuleCopy& memory = Copy(sim::DispatchPass::Memory);
  for (const char* variable : {"RunningFromMemory", "TscLeafCache"}) {
    std::span<uint8_t> bytes = memory.Variable(variable);
    std::fill(bytes.begin(), bytes.end(), 0xFF);
  }
  sim::Board board(WithOneMeasurement());
  const sim::RunResult run = board.Run();

  ASSERT_EQ(run.boots.size(), 1u);
  EXPECT_TRUE(run.boots[0].faults.empty()) << run.boots[0].faults.front();
  EXPECT_EQ(memory.Variable("RunningFromMemory")[0], 1);
  // A stale cache would have been used as it was; a fresh one holds the machine's leaf.
  TscLeafCacheData cache;
  std::memcpy(&cache, memory.Variable("TscLeafCache").data(), sizeof(cache));
  const sim::CpuidRegisters leaf = board.GetMachine().Cpuid(0x15);
  EXPECT_EQ(cache.Valid, 1);
  EXPECT_EQ(cache.LeafEax, leaf.Eax);
  EXPECT_EQ(cache.LeafEbx, leaf.Ebx);
  EXPECT_EQ(cache.LeafEcx, leaf.Ecx);
}

TEST(ModuleCopies, TheBoardRunsNeitherPassOnTheLinkedModule) {
  sim::Board board(WithOneMeasurement());
  const sim::RunResult run = board.Run();

  ASSERT_EQ(run.boots.size(), 1u);
  ASSERT_EQ(run.boots[0].dispatches.size(), 2u);
  EXPECT_EQ(Copy(sim::DispatchPass::Memory).Variable("RunningFromMemory")[0], 1);
  EXPECT_TRUE(AllZero(Copy(sim::DispatchPass::InPlace).Data()));
  EXPECT_EQ(RunningFromMemory, 0);
  EXPECT_EQ(TscLeafCache.Valid, 0);
}

TEST(ModuleCopiesDeathTest, OtherFaultsStillEndTheProcess) {
  sim::ModuleCopies::Get();
  void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  EXPECT_DEATH(*static_cast<volatile uint8_t*>(page) = 1, "");
  munmap(page, 4096);
}

} // namespace
