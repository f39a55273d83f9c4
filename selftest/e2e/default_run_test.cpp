// The default run as a user sees it: the report's exact layout when every scenario
// passes, when one fails, with one worker, and when the worker count is malformed.
#include <gtest/gtest.h>

#include "suite_process.hpp"

namespace e2e {
namespace {

#ifdef E2E_SUITE_WITH_BUNDLED_ZARN
std::string all_passed_report() {
  return "\nrunning 24 tests\n" + sorted_result_lines({}) + "\n" + summary(0);
}

TEST(DefaultRun, AllScenariosPassAgainstTheBundledZarn) {
  const SuiteRun run =
      run_suite_executable(E2E_SUITE_WITH_BUNDLED_ZARN, {.faults = "", .test_threads = ""});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(with_result_lines_sorted(normalised(run.out)), all_passed_report());
}
#endif

TEST(DefaultRun, OneWorkerReportsInTableOrder) {
  const SuiteRun run = run_suite_executable(kSuiteWithDouble, {.faults = "", .test_threads = "1"});
  std::string expected = "\nrunning 24 tests\n";
  for (const std::string& name : scenario_names())
    expected += "test " + name + " ... ok\n";
  expected += "\n" + summary(0);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(normalised(run.out), expected);
}

TEST(DefaultRun, SetupExitingWithOneLeavesExactlyOneFailureBlock) {
  const SuiteRun run = run_suite_executable(kSuiteWithDouble, {.faults = "setup_exit_1"});
  const std::string expected = "\nrunning 24 tests\n" + sorted_result_lines({"native_setup"}) +
                               "\nfailures:\n"
                               "\n"
                               "---- native_setup stdout ----\n"
                               "\n"
                               "thread 'native_setup' (TID) panicked at " +
                               std::string(kScenarioSource) +
                               ":172:5:\n"
                               "assertion `left == right` failed: setup should exit 0\n"
                               "  left: 1\n"
                               " right: 0\n" +
                               std::string(kBacktraceNote) +
                               "\n"
                               "\n"
                               "failures:\n"
                               "    native_setup\n"
                               "\n" +
                               summary(1);
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(with_result_lines_sorted(normalised(run.out)), expected);
}

class MalformedWorkerCount : public testing::TestWithParam<const char*> {};

TEST_P(MalformedWorkerCount, StopsBeforeAnyReportLine) {
  const SuiteRun run =
      run_suite_executable(kSuiteWithDouble, {.faults = "", .test_threads = GetParam()});
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(normalised(run.err),
            "\nthread 'main' (TID) panicked at POS:\n"
            "SUITE_TEST_THREADS is `" +
                std::string(GetParam()) + "`, should be a positive integer.\n" +
                std::string(kBacktraceNote));
}

INSTANTIATE_TEST_SUITE_P(ZeroOrLetters, MalformedWorkerCount, testing::Values("0", "abc"));

}  // namespace
}  // namespace e2e
