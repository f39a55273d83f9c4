/*
 * Feeds finished cases to the terse report and compares the whole recorded terminal text,
 * including line breaks and progress counts. Tests announce a total, report cases through a helper
 * that takes both the report and the tally, and then finish the run with that same tally. The
 * fixture holds one reporter without colour or shown output; tests that need other settings build
 * a second reporter on the same recording terminal. The last, parameterized test looks only at
 * what follows the summary line.
 */
#include "harness/reports/terse_report.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "report_test_support.hpp"

namespace {

using suite::CaseOutcome;
using suite::CompletedCase;

// The leading newline ends an unfinished line of marks, so expected texts put no newline of their
// own between the dots and this summary.
constexpr const char* kPassSummary =
    "\ntest result: ok. %zu passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
    "finished in 0.00s\n\n";

std::string pass_summary(std::size_t passed) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, kPassSummary, passed);
  return buffer;
}

class TerseReportTest : public testing::Test {
 protected:
  // The total goes to both the tally and the report; the number in "running N tests" and in the
  // progress counts must agree with the number of the tally.
  void start(std::size_t total) {
    tally.total = total;
    report.run_started(total, std::nullopt);
  }
  void pass(std::string_view name = "native_pass") {
    report_case(report, tally, {0, case_named(name), CaseOutcome::passed(), {}, ""});
  }
  void fail(std::string_view name, std::string output = "") {
    report_case(report, tally, {0, case_named(name), CaseOutcome::failed(), {}, std::move(output)});
  }

  // Members are initialized in the order of declaration, so the terminal and the settings must
  // stay above the report that is built from them.
  RecordingTerminal terminal;
  suite::ConsoleReportSettings settings{
      .colour = false, .concurrent = true, .show_output = false, .time_options = {}};
  suite::TerseReport report{terminal, settings};
  suite::RunTally tally;
};

TEST_F(TerseReportTest, AllPassingIsOneLineOfDots) {
  start(24);
  for (int i = 0; i < 24; ++i)
    pass();
  report.run_finished(tally);
  EXPECT_EQ(terminal.text, "\nrunning 24 tests\n" + std::string(24, '.') + pass_summary(24));
}

// The count covers the cases before the failure, here 3 of 24, and ends the open line of dots so
// that the failure starts on its own line. The two later dots get no count, since their line never
// fills up.
TEST_F(TerseReportTest, AFailureAfterThreePassesClosesTheLineWithTheCount) {
  start(24);
  pass();
  pass();
  pass();
  fail("native_setup", "boom\n");
  pass();
  pass();
  // 1234 milliseconds appear as 1.23s in the summary.
  tally.exec_time = std::chrono::milliseconds(1234);
  report.run_finished(tally);
  EXPECT_EQ(terminal.text,
            "\nrunning 24 tests\n"
            "... 3/24\n"
            "native_setup --- FAILED\n"
            "..\n"
            "failures:\n\n"
            "---- native_setup stdout ----\nboom\n\n"
            "\nfailures:\n    native_setup\n"
            "\ntest result: FAILED. 5 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
            "finished in 1.23s\n\n");
}

// With no open line of marks there is nothing to close, so neither failure is preceded by a count.
// The failures stand in the order they were reported, not sorted by name.
TEST_F(TerseReportTest, AFirstFailureHasNoCountLineBeforeIt) {
  start(2);
  fail("native_b");
  fail("native_a");
  EXPECT_EQ(terminal.text, "\nrunning 2 tests\nnative_b --- FAILED\nnative_a --- FAILED\n");
}

// A failure line counts as a reported case: the next full line of marks shows it.
TEST_F(TerseReportTest, ProgressLinesCountTheFailuresBeforeThem) {
  start(100);
  pass();
  fail("native_early");
  // These 87 marks fill a line of their own, as the failure started a new one. The count after
  // them is 1 + 1 + 87 = 89.
  for (int i = 0; i < 87; ++i)
    pass();
  EXPECT_EQ(terminal.text, "\nrunning 100 tests\n. 1/100\nnative_early --- FAILED\n" +
                               std::string(87, '.') + " 89/100\n");
}

// Two full lines make 2 * 87 = 174, which leaves 26 marks for a last line that has no count.
TEST_F(TerseReportTest, EveryEightySeventhMarkEndsALine) {
  start(200);
  for (int i = 0; i < 200; ++i)
    pass();
  report.run_finished(tally);
  const std::string line(87, '.');
  EXPECT_EQ(terminal.text, "\nrunning 200 tests\n" + line + " 87/200\n" + line + " 174/200\n" +
                               std::string(26, '.') + pass_summary(200));
}

// The 86 dots and the "i" together fill the line at 87, so the count is already written when the
// failure arrives and must not be written twice.
TEST_F(TerseReportTest, IgnoredCasesAreMarksToo) {
  start(88);
  for (int i = 0; i < 86; ++i)
    pass();
  report_case(report, tally, {0, case_named("skipped"), CaseOutcome::ignored(), {}, ""});
  fail("native_late");
  EXPECT_EQ(terminal.text,
            "\nrunning 88 tests\n" + std::string(86, '.') + "i 87/88\nnative_late --- FAILED\n");
}

// A case over its time limit counts as failed and gets its FAILED line, but neither its output nor
// its name is listed. Both headings of the failures block still appear.
TEST_F(TerseReportTest, OnlyTimeLimitFailuresLeaveTheFailuresBlockWithoutNames) {
  start(2);
  pass();
  report_case(report, tally,
              {1,
               case_named("native_slow"),
               {CaseOutcome::Kind::time_limit_exceeded, {}},
               std::chrono::seconds(2),
               "printed\n"});
  report.run_finished(tally);
  EXPECT_EQ(terminal.text,
            "\nrunning 2 tests\n"
            ". 1/2\n"
            "native_slow --- FAILED\n"
            "\nfailures:\n"
            "\nfailures:\n"
            "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
            "finished in 0.00s\n\n");
}

// The output "hello" has no newline at its end; the report adds one so that the next heading
// starts on a fresh line.
TEST_F(TerseReportTest, ShowOutputListsThePassedCasesOutput) {
  suite::TerseReport shown(
      terminal, {.colour = false, .concurrent = true, .show_output = true, .time_options = {}});
  tally.total = 1;
  shown.run_started(1, std::nullopt);
  report_case(shown, tally, {0, case_named("native_talk"), CaseOutcome::passed(), {}, "hello"});
  shown.run_finished(tally);
  EXPECT_EQ(terminal.text,
            "\nrunning 1 test\n.\nsuccesses:\n\n"
            "---- native_talk stdout ----\nhello\n"
            "\nsuccesses:\n    native_talk\n" +
                pass_summary(1));
}

// The recording terminal shows colour changes as bracketed tags in the text. The count and the
// case name stay outside them, and the reason "why" does not appear on the failure line.
TEST_F(TerseReportTest, ColourWrapsMarksAndTheFailedWord) {
  suite::TerseReport coloured(
      terminal, {.colour = true, .concurrent = true, .show_output = false, .time_options = {}});
  coloured.run_started(3, 7);
  report_case(coloured, tally, {0, case_named("a"), CaseOutcome::passed(), {}, ""});
  report_case(coloured, tally, {1, case_named("b"), CaseOutcome::ignored(), {}, ""});
  report_case(coloured, tally, {2, case_named("c"), CaseOutcome::failed_with("why"), {}, ""});
  EXPECT_EQ(terminal.text,
            "\nrunning 3 tests (shuffle seed: 7)\n"
            "[2].[reset][3]i[reset] 2/3\n"
            "c --- [1]FAILED[reset]\n");
}

TEST_F(TerseReportTest, StillRunningIsThePrettyLine) {
  start(1);
  report.case_still_running(case_named("native_poll_and_deliver"));
  EXPECT_EQ(terminal.text,
            "\nrunning 1 test\n"
            "test native_poll_and_deliver has been running for over 60 seconds\n");
}

struct IgnoredRun {
  std::size_t selected;
  std::optional<std::string_view> message;
  const char* expected_tail;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// the type; without it a failing parameter would be shown as raw bytes.
void PrintTo(const IgnoredRun& c, std::ostream* os) {
  *os << c.selected << " selected, message " << c.message.value_or("(none)");
}

class TerseIgnoreMessageTest : public testing::TestWithParam<IgnoredRun> {};

TEST_P(TerseIgnoreMessageTest, ASingleIgnoredCaseShowsItsMessageAfterTheSummary) {
  RecordingTerminal terminal;
  suite::TerseReport report(terminal, {});
  suite::RunTally tally;
  tally.total = GetParam().selected;
  suite::CaseDescriptor quiet = case_named("native_quiet");
  quiet.ignore = true;
  quiet.ignore_message = GetParam().message;
  report_case(report, tally, {0, quiet, CaseOutcome::ignored(), {}, ""});
  // Starts at 1 because the ignored case took index 0, so exactly as many cases are reported as
  // were selected.
  for (std::size_t i = 1; i < GetParam().selected; ++i)
    report_case(report, tally, {i, case_named("native_other"), CaseOutcome::passed(), {}, ""});
  report.run_finished(tally);
  const std::string text = terminal.text;
  // If the summary is missing, find returns npos and substr throws, which fails the test.
  const std::string tail = text.substr(text.find("finished in 0.00s\n\n"));
  EXPECT_EQ(tail, GetParam().expected_tail);
}

// The first and last rows carry the same message and differ only in the number selected: with two
// cases the message must not be shown.
INSTANTIATE_TEST_SUITE_P(
    Table, TerseIgnoreMessageTest,
    testing::Values(
        IgnoredRun{1, "not on this machine",
                   "finished in 0.00s\n\ntest: native_quiet, ignore_message: not on this "
                   "machine\n\n"},
        IgnoredRun{1, std::nullopt, "finished in 0.00s\n\n"},
        IgnoredRun{2, "not on this machine", "finished in 0.00s\n\n"}));

}  // namespace
