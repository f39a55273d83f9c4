// The default run as a user sees it: the report's exact layout when every scenario
// passes, when one fails, with one worker, and when the worker count or another setting
// is malformed.
#include <gtest/gtest.h>

#include "suite_process.hpp"

namespace e2e {
namespace {

#ifdef E2E_SUITE_WITH_BUNDLED_ZARN
// Built only when the macro names a suite executable. The result lines are sorted before the
// comparison, so the order in which scenarios finish does not matter.
TEST(DefaultRun, AllScenariosPassAgainstTheBundledZarn) {
  const SuiteRun run =
      run_suite_executable(E2E_SUITE_WITH_BUNDLED_ZARN, {.faults = "", .test_threads = ""});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(with_result_lines_sorted(normalised(run.out)), all_passed_report());
}
#endif

// The output is compared unsorted on purpose: a single worker must report in the order of
// scenario_names(), and sorting would hide a change of that order.
TEST(DefaultRun, OneWorkerReportsInTableOrder) {
  const SuiteRun run = run_suite_executable(kSuiteWithDouble, {.faults = "", .test_threads = "1"});
  std::string expected = run_line();
  for (const std::string& name : scenario_names())
    expected += "test " + name + " ... ok\n";
  // The 0 is the number of failed scenarios; the failure test below passes 1.
  expected += "\n" + summary(0);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(normalised(run.out), expected);
}

// The whole report is compared, so a second failing scenario or one extra line breaks the test.
// The name appears three times: in its result line, above its output and in the closing list.
TEST(DefaultRun, SetupExitingWithOneLeavesExactlyOneFailureBlock) {
  const SuiteRun run = run_suite_executable(kSuiteWithDouble, {.faults = "setup_exit_1"});
  // normalised() replaces the thread id with TID but leaves a scenario's position as it is. The
  // 172:5 is therefore the real place of the failed check in kScenarioSource, and must be updated
  // here when that check moves, as must the same numbers in failure_evidence_test.cpp.
  const std::string expected = run_line() + sorted_result_lines({"native_setup"}) +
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
  // A failed scenario and a failure of the runner itself both exit with 101; what tells them apart
  // is the stream, since a scenario's failure is reported on standard output and leaves standard
  // error empty.
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(with_result_lines_sorted(normalised(run.out)), expected);
}

class MalformedWorkerCount : public testing::TestWithParam<const char*> {};

// The count must be checked before anything is printed: standard output stays empty, without even
// the opening run line.
TEST_P(MalformedWorkerCount, StopsBeforeAnyReportLine) {
  const SuiteRun run =
      run_suite_executable(kSuiteWithDouble, {.faults = "", .test_threads = GetParam()});
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.out, "");
  // The message must quote the value as it was given. Unlike in a scenario's report, the position
  // is normalised to POS here, so moving the runner's own check does not break this test.
  EXPECT_EQ(normalised(run.err),
            "\nthread 'main' (TID) panicked at POS:\n"
            "SUITE_TEST_THREADS is `" +
                std::string(GetParam()) + "`, should be a positive integer.\n" +
                std::string(kBacktraceNote));
}

// "0" is a number but not a positive one, "abc" is no number at all; both must end in the same
// message.
INSTANTIATE_TEST_SUITE_P(ZeroOrLetters, MalformedWorkerCount, testing::Values("0", "abc"));

// The backtrace setting reaches the runner's own failure report as well as a case's.
TEST(DefaultRun, MalformedWorkerCountReportCarriesTheBacktrace) {
  const SuiteRun run = run_suite_executable(
      kSuiteWithDouble,
      {.faults = "", .test_threads = "0", .environment = {{"SUITE_BACKTRACE", "1"}}});
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.out, "");
  const std::string err = normalised(run.err);
  // Only the start and the end are compared, because the frames between them depend on the build
  // and the platform. The first frame number shows that a trace was really printed.
  EXPECT_TRUE(
      err.starts_with("\nthread 'main' (TID) panicked at POS:\n"
                      "SUITE_TEST_THREADS is `0`, should be a positive integer.\n"
                      "stack backtrace:\n  0: "))
      << err;
  EXPECT_TRUE(
      err.ends_with("note: Some details are omitted, run with `SUITE_BACKTRACE=full` for "
                    "a verbose backtrace.\n"))
      << err;
}

// A malformed setting read with the command line ends the run as the runner's own failure,
// not as a rejected command line: a failure report on standard error, and nothing else.
struct MalformedSettingCase {
  const char* variable;
  const char* value;
  // Just the message line; the test adds the thread line before it and the backtrace note after
  // it.
  const char* message;
};

class MalformedSettingOfUnstableMode : public testing::TestWithParam<MalformedSettingCase> {};

// The case's variable is added to a command line that is valid in itself, so the failure can only
// come from that setting.
TEST_P(MalformedSettingOfUnstableMode, StopsWithAFailureReport) {
  const MalformedSettingCase& test = GetParam();
  const SuiteRun run = run_suite_executable(
      kSuiteWithDouble,
      {.faults = "",
       .arguments = {"-Z", "unstable-options", "--report-time"},
       .environment = {{"SUITE_UNSTABLE_OVERRIDE", "1"}, {test.variable, test.value}}});
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(normalised(run.err), "\nthread 'main' (TID) panicked at POS:\n" +
                                     std::string(test.message) + "\n" +
                                     std::string(kBacktraceNote));
}

// The seed starts with digits but has letters after them, so reading only the leading 12 would
// wrongly accept it; it is rejected although no argument here asks for shuffling. In "9,1" both
// numbers are well formed, but the warn time 9 exceeds the critical time 1.
INSTANTIATE_TEST_SUITE_P(
    SeedOrTime, MalformedSettingOfUnstableMode,
    testing::Values(MalformedSettingCase{"SUITE_TEST_SHUFFLE_SEED", "12ab",
                                         "SUITE_TEST_SHUFFLE_SEED is `12ab`, should be a number."},
                    MalformedSettingCase{
                        "SUITE_TEST_TIME_DOCTEST", "9,1",
                        "Test execution warn time should be less or equal to the critical "
                        "time"}));

}  // namespace
}  // namespace e2e
