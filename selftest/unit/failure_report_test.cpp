/*
 * Checks the text of failure reports: a head with thread and position, the message, then a
 * backtrace, a note, both or neither. What depends on per-process state, the first-report note and
 * the backtrace form that was set, is tested in child processes that report through their exit
 * code. The FailureReportText tests pass that same state as arguments, so they need no child. The
 * last test checks that a thread started during capture writes into the buffer of its starter.
 */
#include "harness/run/failure.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "harness/run/capture.hpp"
#include "harness/run/threads.hpp"

namespace {

// Writes one failure report into a fresh capture buffer and returns it.
std::string report(std::string_view message) {
  auto buffer = std::make_shared<suite::CaseOutputBuffer>();
  suite::set_capture_target(buffer);
  suite::write_failure_report({"tests/native_zarn.cpp", 172, 5}, message);
  // Detached before the copy, so that later output of this thread doesn't land in a buffer whose
  // report is already taken.
  suite::set_capture_target(nullptr);
  return buffer->copy();
}

// Whether the note was printed is per process: the case runs in a fresh one.
class FailureReportDeathTest : public testing::Test {
 protected:
  // In this style the child runs the test binary afresh, so a report written earlier in the parent
  // can't have used up the note.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FailureReportDeathTest, OnlyTheFirstReportOfTheProcessCarriesTheNote) {
  // regex_match has to cover the whole text, so the second report passes only if nothing follows
  // its message. Expectations that fail in the child wouldn't reach the parent, hence the exit
  // code: 0 when both match, 1 otherwise.
  EXPECT_EXIT(
      {
        const std::string first = report("first");
        const std::string second = report("second");
        const std::regex layout(
            "\nthread 'main' \\([0-9]+\\) panicked at tests/native_zarn.cpp:172:5:\nfirst\n"
            "note: run with `SUITE_BACKTRACE=1` environment variable to display a backtrace\n");
        const bool ok =
            std::regex_match(first, layout) &&
            std::regex_match(second, std::regex("\nthread 'main' \\([0-9]+\\) panicked at "
                                                "tests/native_zarn.cpp:172:5:\nsecond\n"));
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// The form set for the process is the form every report after it has: no note then.
TEST_F(FailureReportDeathTest, TheFormSetForTheProcessApplies) {
  // The form is set in the child alone and leaves the other tests as they were. This is also the
  // child's first report, so the missing note comes from the form and not from an earlier report.
  EXPECT_EXIT(
      {
        suite::set_backtrace_form(suite::BacktraceForm::full);
        const std::string text = report("boom");
        const bool ok = text.find("boom\nstack backtrace:\n  0: ") != std::string::npos &&
                        text.find("note:") == std::string::npos;
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

const suite::SourcePos kAt{"tests/native_zarn.cpp", 172, 5};

TEST(FailureReportText, ShortBacktraceHasItsHeadingFramesAndClosingNote) {
  // The closing note of a short backtrace must be there for the first report and for later ones
  // alike.
  for (const bool first_report : {true, false}) {
    const std::string text =
        suite::failure_report_text(kAt, "boom", suite::BacktraceForm::short_form, first_report);
    EXPECT_NE(text.find("boom\nstack backtrace:\n  0: "), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(
        "note: Some details are omitted, run with `SUITE_BACKTRACE=full` for a verbose "
        "backtrace.\n"))
        << text;
    EXPECT_EQ(text.find("SUITE_BACKTRACE=1"), std::string::npos) << text;
  }
}

TEST(FailureReportText, FullBacktraceHasNoClosingNote) {
  const std::string text =
      suite::failure_report_text(kAt, "boom", suite::BacktraceForm::full, true);
  EXPECT_NE(text.find("stack backtrace:\n  0: "), std::string::npos) << text;
  // Asked for as a first report, so this search rules out the first-report note too.
  EXPECT_EQ(text.find("note:"), std::string::npos) << text;
}

TEST(FailureReportText, WithoutBacktraceOnlyTheFirstReportHasTheNote) {
  const std::regex head("\nthread 'main' \\([0-9]+\\) panicked at tests/native_zarn.cpp:172:5:\n");
  const std::string first = suite::failure_report_text(kAt, "m", suite::BacktraceForm::off, true);
  const std::string later = suite::failure_report_text(kAt, "m", suite::BacktraceForm::off, false);
  EXPECT_TRUE(std::regex_search(first, head)) << first;
  EXPECT_TRUE(first.ends_with(
      "\nm\nnote: run with `SUITE_BACKTRACE=1` environment variable to display a backtrace\n"));
  // The suffix runs from the position through the message to the end, so a note after it would
  // fail.
  EXPECT_TRUE(later.ends_with(":172:5:\nm\n")) << later;
}

TEST(FailureReport, ThreadsStartedWithoutANameAreUnnamedAndInheritCapture) {
  auto buffer = std::make_shared<suite::CaseOutputBuffer>();
  // Both settings must be in place before the thread starts, since it takes its capture target
  // from the thread that starts it.
  suite::set_capture_enabled(true);
  suite::set_capture_target(buffer);
  platform::Result<platform::Thread> reader = suite::spawn_thread(
      [] {
        suite::fail_check({"f.cpp", 496, 50}, "reader failed");
      },
      {.name = std::nullopt, .stack_size = platform::kSystemStackSize});
  ASSERT_TRUE(reader) << reader.error().message();
  // The join comes before the buffer is read, so the report is complete by then.
  reader.value().join();
  suite::set_capture_target(nullptr);
  suite::set_capture_enabled(false);
  EXPECT_NE(buffer->copy().find("\nthread '<unnamed>' ("), std::string::npos) << buffer->copy();
  EXPECT_NE(buffer->copy().find(") panicked at f.cpp:496:50:\nreader failed\n"), std::string::npos);
}

}  // namespace
