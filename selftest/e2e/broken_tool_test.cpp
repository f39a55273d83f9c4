// Tools that misbehave without being wrong: the suite must neither hang on them nor let
// their quirks fail a scenario.
#include <gtest/gtest.h>

#include <chrono>

#include "suite_process.hpp"

namespace e2e {
namespace {

// Every run of the tool leaves a process behind that holds the run's standard output open
// for 30 s. Reading stops shortly after the tool itself has ended, so every scenario
// passes, the deferred one included (its line reader is waited for only that long too),
// and the whole run ends before the first of those processes lets go of its pipe.
TEST(BrokenTool, GrandchildHoldingStdoutDelaysNoRunToItsEnd) {
  const SuiteRun run = run_suite_executable(kSuiteWithDouble, {.faults = "stdout_grandchild"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(with_result_lines_sorted(normalised(run.out)), all_passed_report());
  EXPECT_LT(run.wall_time, std::chrono::seconds(30));
}

// Every line on standard error is wrapped in invalid bytes: the tokens between them are
// still found.
TEST(BrokenTool, InvalidUtf8AroundTokensFailsNothing) {
  const SuiteRun run = run_suite_executable(kSuiteWithDouble, {.faults = "stderr_invalid_utf8"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(with_result_lines_sorted(normalised(run.out)), all_passed_report());
}

// A poller slower than its head start (1.5 s before it makes its perch, as on a busy
// machine) still gets its messages: each scenario with a poller waits for the perch before
// it sends, instead of blaming the tool for a perch that is not there yet.
TEST(BrokenTool, SlowPollerGetsItsPerchBeforeTheMessagesCome) {
  const SuiteRun run = run_suite_executable(
      kSuiteWithDouble,
      {.faults = "poll_slow_start",
       .arguments = {"--exact", "native_poll_and_deliver", "deferred_send_does_not_wake_idle_poll",
                     "native_spool_fallback"}});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("\ntest result: ok. 3 passed; 0 failed"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace e2e
