/*
 * Runs single cases through suite::run_case and checks the CompletedCase that comes back: outcome
 * kind, message, captured output and time. A descriptor supplies the function, source position and
 * failure expectation, while the settings supply time options, clock and capture. The small case
 * functions cover the ways a case can end: returning nothing, returning text, failing a check or
 * throwing. The exact timing tests share g_case_time and g_clock_reading with stepping_clock, so
 * the case time has to be set before run_case is called.
 */
#include "harness/run/run_case.hpp"

#include <gtest/gtest.h>

#include "harness/run/failure.hpp"

namespace {

using Kind = suite::CaseOutcome::Kind;
using Expect = suite::FailureExpectation::Kind;

std::optional<std::string> passes() {
  return std::nullopt;
}
// Returning text counts as a failure even though nothing was thrown; the "text" row of the table
// holds that rule.
std::optional<std::string> returns_text() {
  return std::string("not shown");
}
// There is no return statement because fail_check does not come back. Its position 3:7 differs
// from the 9:4 the tests give the case, so a printed position tells which of the two was used.
std::optional<std::string> raises_boom() {
  suite::fail_check({"t.cpp", 3, 7}, "boom happened");
}
// An ordinary exception carries no source position, so its report has to take the position of the
// case.
std::optional<std::string> throws_plain() {
  throw std::runtime_error("disk gone");
}

struct ClassifyCase {
  const char* label;
  suite::CaseFunction function;
  suite::FailureExpectation expectation;
  Kind kind;
  const char* message_part;  // a part the outcome's message must hold
};

class ClassifyTest : public testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyTest, GivesTheOutcome) {
  suite::CaseDescriptor d;
  d.name = "case";
  d.source_file = "t.cpp";
  d.start_line = 9;
  d.start_column = 4;
  d.function = GetParam().function;
  d.failure_expectation = GetParam().expectation;
  const suite::CompletedCase done = suite::run_case(5, d, {});
  EXPECT_EQ(done.id, 5u);
  EXPECT_EQ(done.outcome.kind, GetParam().kind);
  EXPECT_NE(done.outcome.message.find(GetParam().message_part), std::string::npos)
      << done.outcome.message;
}

// An expectation turns the result round: a raise passes under must_fail, and a plain pass fails
// with a message. With an expected text, a part is enough: "boom" is found in "boom happened" and
// the case passes, while "bang" is not, so the outcome is failed_with_message and quotes the real
// text.
INSTANTIATE_TEST_SUITE_P(
    Table, ClassifyTest,
    testing::Values(
        ClassifyCase{"pass", passes, {}, Kind::passed, ""},
        ClassifyCase{"raise", raises_boom, {}, Kind::failed, ""},
        ClassifyCase{"text", returns_text, {}, Kind::failed, ""},
        ClassifyCase{"error", throws_plain, {}, Kind::failed, ""},
        ClassifyCase{"must fail, fails", raises_boom, {Expect::must_fail, {}}, Kind::passed, ""},
        ClassifyCase{"must fail, passes",
                     passes,
                     {Expect::must_fail, {}},
                     Kind::failed_with_message,
                     " at t.cpp:9:4"},
        ClassifyCase{
            "text found", raises_boom, {Expect::must_fail_with_text, "boom"}, Kind::passed, ""},
        ClassifyCase{"text missing",
                     raises_boom,
                     {Expect::must_fail_with_text, "bang"},
                     Kind::failed_with_message,
                     "\"boom happened\""}));

std::optional<std::string> raises_controls() {
  // The \x1b escape stands last because a hex escape takes in every hex digit that follows it; a
  // letter such as b after it would change the character.
  suite::fail_check({"t.cpp", 3, 7}, "tab\there\r\nescape\x1b");
}

// The failure message and the expected text are both shown in the quoted form: every
// control character and combining mark escaped, so that a reader sees what was there.
TEST(RunCase, AMissingExpectedTextShowsBothTextsQuoted) {
  suite::CaseDescriptor d;
  d.name = "case";
  d.function = raises_controls;
  d.failure_expectation = {Expect::must_fail_with_text, "e\u0301\x01"};
  const suite::CompletedCase done = suite::run_case(0, d, {});
  EXPECT_EQ(done.outcome.kind, Kind::failed_with_message);
  EXPECT_EQ(done.outcome.message,
            "failure message did not contain the expected text\n"
            R"(failure message: "tab\there\r\nescape\u{1b}")"
            "\n"
            R"(expected substring: "e\u{301}\u{1}")");
}

TEST(RunCase, CapturesTheFailureReportAndTimesTheCase) {
  suite::CaseDescriptor d;
  d.name = "case";
  d.function = raises_boom;
  suite::CaseRunSettings settings;
  settings.time_options = suite::TimeOptions{};
  const suite::CompletedCase done = suite::run_case(0, d, settings);
  EXPECT_TRUE(done.exec_time.has_value());
  // Only part of the output is searched for, since the report names the thread before these words.
  EXPECT_NE(done.output.find("panicked at t.cpp:3:7:\nboom happened\n"), std::string::npos)
      << done.output;
}

TEST(RunCase, AnUnexpectedErrorIsReportedAtTheCasePosition) {
  suite::CaseDescriptor d;
  d.name = "case";
  d.source_file = "t.cpp";
  d.start_line = 9;
  d.start_column = 4;
  d.function = throws_plain;
  const suite::CompletedCase done = suite::run_case(0, d, {});
  EXPECT_NE(done.output.find("panicked at t.cpp:9:4:\ndisk gone\n"), std::string::npos)
      << done.output;
}

// The build records source paths with '/'; every position the runner prints has the
// platform's separator, whether it names a check or the case itself.
#ifdef _WIN32
constexpr const char* kShownSource = "tests\\x.cpp";
#else
// The recorded path already has this platform's separator, so it is shown unchanged.
constexpr const char* kShownSource = "tests/x.cpp";
#endif

std::optional<std::string> raises_in_subdirectory() {
  suite::fail_check({"tests/x.cpp", 3, 7}, "boom");
}

// Two separate paths to a printed position are checked: the one given to fail_check, which lands
// in the output, and the descriptor's own, which lands in the outcome message.
TEST(RunCase, PositionsUseThePlatformSeparator) {
  suite::CaseDescriptor d;
  d.name = "case";
  d.source_file = "tests/x.cpp";
  d.start_line = 9;
  d.start_column = 4;
  d.function = raises_in_subdirectory;
  const suite::CompletedCase failed = suite::run_case(0, d, {});
  EXPECT_NE(failed.output.find(std::string("panicked at ") + kShownSource + ":3:7:\nboom\n"),
            std::string::npos)
      << failed.output;

  // The same descriptor now passes where a failure is expected. No check has failed, so the
  // message can only use the case's own 9:4.
  d.function = passes;
  d.failure_expectation = {Expect::must_fail, {}};
  EXPECT_EQ(suite::run_case(0, d, {}).outcome.message,
            std::string("case did not fail as expected at ") + kShownSource + ":9:4");
}

TEST(RunCase, EnsureTimeTurnsASlowPassIntoATimeLimit) {
  suite::CaseDescriptor d;
  d.name = "case";
  d.kind = suite::CaseKind::unit;
  d.function = passes;
  suite::CaseRunSettings settings;
  settings.time_options = suite::TimeOptions{};
  settings.time_options->ensure_time = true;
  // With both limits at zero, any measured time reaches them, even 0 ns, so the result does not
  // depend on the speed of the machine. The kind set above makes the unit limits the ones that
  // apply.
  settings.time_options->unit = {std::chrono::nanoseconds(0), std::chrono::nanoseconds(0)};
  EXPECT_EQ(suite::run_case(0, d, settings).outcome.kind, Kind::time_limit_exceeded);
  settings.time_options->ensure_time = false;  // reported, not enforced
  EXPECT_EQ(suite::run_case(0, d, settings).outcome.kind, Kind::passed);
}

// A clock that moves on by exactly g_case_time between two readings, so that a case takes
// that time to the nanosecond.
suite::Duration g_case_time{0};
// Carried on from row to row without a reset: only the difference between two readings matters,
// not where they begin.
std::chrono::steady_clock::time_point g_clock_reading{};
// Returns the reading from before the step. With g_case_time at 1000 ms, readings of 0 and 1000 ms
// give a case time of exactly 1000 ms; one more reading between start and end would double it.
std::chrono::steady_clock::time_point stepping_clock() {
  const auto reading = g_clock_reading;
  g_clock_reading += g_case_time;
  return reading;
}

struct EnsureTimeCase {
  const char* label;
  suite::Duration case_time;
  bool ensure_time;
  suite::CaseFunction function;
  Kind kind;
};

void PrintTo(const EnsureTimeCase& c, std::ostream* os) {
  *os << c.label;
}

class EnsureTimeTest : public testing::TestWithParam<EnsureTimeCase> {};

// The critical time of the case's kind (integration: 1000 ms) is itself too slow.
TEST_P(EnsureTimeTest, FailsAPassAtTheCriticalTimeOrLater) {
  suite::CaseDescriptor d;
  d.name = "case";
  d.function = GetParam().function;
  suite::CaseRunSettings settings;
  settings.time_options = suite::TimeOptions{};
  settings.time_options->ensure_time = GetParam().ensure_time;
  settings.now = stepping_clock;
  // Has to come before run_case, which takes its readings from stepping_clock and so steps by this
  // value.
  g_case_time = GetParam().case_time;
  const suite::CompletedCase done = suite::run_case(0, d, settings);
  EXPECT_EQ(done.exec_time, GetParam().case_time);
  EXPECT_EQ(done.outcome.kind, GetParam().kind);
}

// The limit is inclusive: 999,999,999 ns is one nanosecond short of 1000 ms and passes, while 1000
// ms exactly exceeds it. The last row shows that a case that has already failed stays failed and
// is not turned into a time limit.
INSTANTIATE_TEST_SUITE_P(
    Table, EnsureTimeTest,
    testing::Values(EnsureTimeCase{"just_below", std::chrono::nanoseconds(999'999'999), true,
                                   passes, Kind::passed},
                    EnsureTimeCase{"at_critical", std::chrono::milliseconds(1000), true, passes,
                                   Kind::time_limit_exceeded},
                    EnsureTimeCase{"reported_only", std::chrono::milliseconds(1000), false, passes,
                                   Kind::passed},
                    EnsureTimeCase{"failed_already", std::chrono::milliseconds(1000), true,
                                   raises_boom, Kind::failed}));

TEST(RunCase, WithoutCaptureNothingIsCollected) {
  suite::CaseDescriptor d;
  d.name = "case";
  d.function = passes;
  suite::CaseRunSettings settings;
  settings.capture = false;
  EXPECT_TRUE(suite::run_case(0, d, settings).output.empty());
}

}  // namespace
