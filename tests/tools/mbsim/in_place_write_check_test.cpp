// How a scenario's platform drops the module's writes to its in-place data: trapped one by one,
// unless the TPM leaves one of the module's register waits to run to its timeout. Such a wait in
// place stores the timer cache at every stall, tens of thousands of times, which only undoing the
// writes at hardware accesses keeps fast.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "tools/mbsim/scenario/platform_setup.h"

namespace {

// One TPM description and the write check that the board built from it has to carry. The
// description stays JSON text until the test runs, so a row reads just as it would in a scenario
// file.
struct WriteCheckCase {
  const char* name;
  const char* tpm; // the scenario's "tpm" object
  sim::FlashWriteCheck expected;
};

class InPlaceWriteCheck : public ::testing::TestWithParam<WriteCheckCase> {};

// Nothing is booted here. The choice is already made in the board config, so it has to follow from
// the configured faults alone, before any wait has run.
TEST_P(InPlaceWriteCheck, FollowsWhetherAWaitRunsToItsTimeout) {
  // The cases share this document apart from its "tpm" object, so a different result can only come
  // from the TPM. Boot Guard is given as not present in each of them.
  const nlohmann::json document = {{"boot_guard", {{"present", false}}},
                                   {"tpm", nlohmann::json::parse(GetParam().tpm)}};
  const sim::BoardConfig config =
      mbsim::BuildBoardConfig(mbsim::ParseScenario(document, "."), std::nullopt);
  EXPECT_EQ(config.in_place_write_check, GetParam().expected);
}

// Short names for the two outcomes: kEach where no wait is expected to time out, kAtAccess where
// one is.
constexpr auto kEach = sim::FlashWriteCheck::EachWrite;
constexpr auto kAtAccess = sim::FlashWriteCheck::AtHardwareAccess;

// What decides is whether a wait times out, not whether a fault is configured. An error code and
// an over-long response are faults too, yet the command still completes, so those rows keep kEach,
// as does an absent TPM. A response cut short at 11 bytes belongs with the timeouts, like a
// command that never completes. Locality and completion faults appear for both FIFO and CRB,
// because each interface has its own registers to wait on. A new fault that leaves a wait hanging
// needs a row with kAtAccess here.
INSTANTIATE_TEST_SUITE_P(
    Tpms, InPlaceWriteCheck,
    ::testing::Values(
        WriteCheckCase{"FifoAnswering", R"({"interface": "fifo"})", kEach},
        WriteCheckCase{"CrbAnswering", R"({"interface": "crb"})", kEach},
        WriteCheckCase{"Absent", R"({"interface": "absent"})", kEach},
        WriteCheckCase{"ErrorResponse",
                       R"({"faults": {"commands": [{"command": "TPM2_Startup",
                                                    "effect": "response_code"}]}})",
                       kEach},
        WriteCheckCase{"TooLongResponse",
                       R"({"faults": {"commands": [{"command": "TPM2_Startup",
                                                    "effect": "too_long"}]}})",
                       kEach},
        WriteCheckCase{"NoCompletion",
                       R"({"faults": {"commands": [{"command": "TPM2_Startup",
                                                    "effect": "no_completion"}]}})",
                       kAtAccess},
        WriteCheckCase{"InterfaceVanishes",
                       R"({"faults": {"commands": [{"command": "TPM2_Startup",
                                                    "effect": "interface_vanishes"}]}})",
                       kAtAccess},
        WriteCheckCase{"ResponseCutShort",
                       R"({"faults": {"commands": [{"command": "TPM2_GetCapability",
                                                    "effect": "cut_short", "length": 11}]}})",
                       kAtAccess},
        WriteCheckCase{"FifoLocalityNeverGranted",
                       R"({"interface": "fifo", "faults": {"never_grant_locality": true}})",
                       kAtAccess},
        WriteCheckCase{"CrbLocalityNeverGranted",
                       R"({"interface": "crb", "faults": {"never_grant_locality": true}})",
                       kAtAccess},
        WriteCheckCase{"FifoNeverCompletes",
                       R"({"interface": "fifo", "faults": {"completion": "never"}})", kAtAccess},
        WriteCheckCase{"CrbCompletesOnlyAfterCancel",
                       R"({"interface": "crb", "faults": {"completion": "only_after_cancel"}})",
                       kAtAccess},
        WriteCheckCase{"FifoNeverCommandReady",
                       R"({"interface": "fifo", "faults": {"never_command_ready": true}})",
                       kAtAccess},
        WriteCheckCase{"FifoExpectNeverClears",
                       R"({"interface": "fifo", "faults": {"expect_never_clears": true}})",
                       kAtAccess},
        WriteCheckCase{"CrbCmdReadyNeverTaken",
                       R"({"interface": "crb", "faults": {"cmd_ready_never_taken": true}})",
                       kAtAccess},
        WriteCheckCase{"CrbIdleNeverClears",
                       R"({"interface": "crb", "faults": {"idle_never_clears": true}})", kAtAccess},
        WriteCheckCase{"CrbIdleNeverSets",
                       R"({"interface": "crb", "faults": {"idle_never_sets": true}})", kAtAccess}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
