// The one rule by which a log continues across an S3 resume is the module's outcome that a dump
// carries too: a resume that left no event-log records kept the TPM's state. In every example
// scenario and every S3 resume of the tests it agrees, attempt by attempt, with what the
// simulated TPM did: a resume continues the log exactly when no TPM2_Startup(TPM_SU_CLEAR)
// reset its PCRs.

#include <gtest/gtest.h>

#include "sim/tpm/engine/tpm2_wire.h"
#include "tests/tools/mbsim/run_helpers.h"
#include "tools/mbsim/scenario/platform_setup.h"
#include "tools/mbsim/scenario/scenario_file.h"
#include "tools/mbsim/simulation/simulation.h"

namespace {

mbsim::Simulation SimulationOf(const mbsim_test::ScenarioCase& c) {
  const mbsim::Scenario scenario =
      c.text.empty() ? mbsim::LoadScenario(
                           c.example.empty() ? "" : mbsim_test::ExamplePath(c.example).string())
                     : mbsim::ReadScenarioText(c.text, "scenario.json", ".");
  return mbsim::RunSimulation(mbsim::BuildBoardConfig(scenario, std::nullopt), false);
}

// A TPM2_Startup(TPM_SU_CLEAR) the TPM carried out, which resets its PCRs.
bool ClearsThePcrs(const sim::CommandRecord& command) {
  return command.command_code == sim::tpm2::kCcStartup && command.response_code == 0 &&
         command.command.size() >= sim::tpm2::kHeaderSize + 2 &&
         sim::tpm2::Reader(command.command, sim::tpm2::kHeaderSize).U16() == sim::tpm2::kSuClear;
}

// What the TPM did: an S3 resume keeps the PCRs of the boot before unless a TPM2_Startup
// cleared them; any other boot powers the TPM on afresh.
bool TpmKeptItsPcrs(const sim::BootResult& attempt) {
  if (attempt.kind != sim::BootKind::S3Resume) {
    return false;
  }
  for (const sim::CommandRecord& command : attempt.tpm_commands) {
    if (ClearsThePcrs(command)) {
      return false;
    }
  }
  return true;
}

class LogContinuation : public testing::TestWithParam<mbsim_test::ScenarioCase> {};

TEST_P(LogContinuation, FollowsWhatTheTpmDid) {
  const mbsim::Simulation simulation = SimulationOf(GetParam());
  ASSERT_EQ(simulation.replay.logs.size(), simulation.run.boots.size());
  for (size_t i = 0; i < simulation.run.boots.size(); ++i) {
    EXPECT_EQ(simulation.replay.logs[i].continues_log, TpmKeptItsPcrs(simulation.run.boots[i]))
        << "attempt " << i;
  }
}

std::vector<mbsim_test::ScenarioCase> ContinuationCases() {
  std::vector<mbsim_test::ScenarioCase> cases = mbsim_test::ExampleCases();
  for (const mbsim_test::ScenarioCase& c : mbsim_test::S3Cases()) {
    cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, LogContinuation, testing::ValuesIn(ContinuationCases()),
                         [](const testing::TestParamInfo<mbsim_test::ScenarioCase>& info) {
                           return info.param.name;
                         });

// The examples and the S3 tests hold resumes of both kinds, so that the agreement above is not
// one of the rule and the TPM saying nothing.
TEST(LogContinuation, TheS3CasesHoldResumesThatKeepAndThatLoseTheTpmsState) {
  size_t kept = 0;
  size_t lost = 0;
  for (const mbsim_test::ScenarioCase& c : mbsim_test::S3Cases()) {
    const mbsim::Simulation simulation = SimulationOf(c);
    for (const sim::BootResult& attempt : simulation.run.boots) {
      if (attempt.kind == sim::BootKind::S3Resume) {
        ++(TpmKeptItsPcrs(attempt) ? kept : lost);
      }
    }
  }
  EXPECT_GE(kept, 5u);
  EXPECT_GE(lost, 3u);
}

} // namespace
