/*
 * Checks the JSON lines written for listing, running and finishing a test run. Each test hands
 * events to a suite::JsonReport that writes to a WriteLog, then looks at the list of writes, so
 * the division into writes is checked along with the text. JsonResultTest takes single results
 * from a table that varies outcome, time, output and message. The last test sends all 256 byte
 * values through a run to check that each event stays on one line.
 */
#include "harness/reports/json_report.hpp"

#include <gtest/gtest.h>

#include <cctype>

#include "report_test_support.hpp"

namespace {

using suite::CaseOutcome;

// A case with a fixed position, for which the caller picks the ignore flag and message. The
// backslash in its path has to come out doubled in the JSON text.
suite::CaseDescriptor listed_case(bool ignore, std::optional<std::string_view> message) {
  suite::CaseDescriptor d = case_named("native_setup");
  d.ignore = ignore;
  d.ignore_message = message;
  d.source_file = "tests\\native_zarn.cpp";
  // The case starts and ends on the same line, but the columns 4 and 16 differ, so a mix-up of the
  // two columns would show.
  d.start_line = d.end_line = 164;
  d.start_column = 4;
  d.end_column = 16;
  return d;
}

TEST(JsonReport, ListingEvents) {
  WriteLog terminal;
  suite::JsonReport report(terminal, suite::PassedOutput::omitted);
  report.discovery_started();
  // In the listing a missing message is written as an empty string. In a result line, by contrast,
  // the member is left out.
  report.case_discovered(listed_case(false, std::nullopt));
  report.case_discovered(listed_case(true, "needs \"net\""));
  // The expected total of 2 is made up of 2 tests and 0 benchmarks. The ignored case is one of the
  // 2 tests and isn't added again.
  report.discovery_finished({.tests = 2, .benchmarks = 0, .ignored = 1});
  EXPECT_EQ(terminal.writes,
            (std::vector<std::string>{
                "{ \"type\": \"suite\", \"event\": \"discovery\" }\n",
                "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"native_setup\", "
                "\"ignore\": false, \"ignore_message\": \"\", \"source_path\": "
                "\"tests\\\\native_zarn.cpp\", \"start_line\": 164, \"start_col\": 4, "
                "\"end_line\": 164, \"end_col\": 16 }\n",
                "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"native_setup\", "
                "\"ignore\": true, \"ignore_message\": \"needs \\\"net\\\"\", \"source_path\": "
                "\"tests\\\\native_zarn.cpp\", \"start_line\": 164, \"start_col\": 4, "
                "\"end_line\": 164, \"end_col\": 16 }\n",
                "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 2, \"benchmarks\": 0, "
                "\"total\": 2, \"ignored\": 1 }\n"}));
}

TEST(JsonReport, RunEventsOutsideTheResults) {
  WriteLog terminal;
  suite::JsonReport report(terminal, suite::PassedOutput::omitted);
  report.run_started(24, std::nullopt);
  // The seed is the largest unsigned 64-bit value, so a conversion to a signed or floating type on
  // the way would change its digits. The call before it has no seed and must leave the member out.
  report.run_started(3, 18446744073709551615u);
  report.case_started(case_named("native_setup"));
  report.case_still_running(case_named("native_poll_and_deliver"));
  EXPECT_EQ(terminal.writes,
            (std::vector<std::string>{
                "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 24 }\n",
                "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 3, "
                "\"shuffle_seed\": 18446744073709551615 }\n",
                "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"native_setup\" }\n",
                "{ \"type\": \"test\", \"event\": \"timeout\", \"name\": "
                "\"native_poll_and_deliver\" }\n"}));
}

TEST(JsonReport, RunFinishedCarriesTheTallyAndTheRunTime) {
  WriteLog terminal;
  suite::JsonReport report(terminal, suite::PassedOutput::omitted);
  suite::RunTally tally;
  tally.passed = 20;
  tally.ignored = 1;
  tally.filtered_out = 3;
  // 2410 milliseconds become 2.41: seconds, with no zero at the end.
  tally.exec_time = std::chrono::milliseconds(2410);
  report.run_finished(tally);
  // The same tally with two failures changes the event from "ok" to "failed". The zero run time
  // set next is still written, as 0.
  tally.failed = 2;
  tally.exec_time = suite::Duration::zero();
  report.run_finished(tally);
  EXPECT_EQ(terminal.writes,
            (std::vector<std::string>{
                "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 20, \"failed\": 0, "
                "\"ignored\": 1, \"measured\": 0, \"filtered_out\": 3, \"exec_time\": 2.41 }\n",
                "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 20, \"failed\": 2, "
                "\"ignored\": 1, \"measured\": 0, \"filtered_out\": 3, \"exec_time\": 0 }\n"}));
}

// One row of the table: what case_finished is given, and the members expected in the line.
struct ResultCase {
  // Becomes the name of the test as well, so it must still be unique after other characters have
  // been turned into underscores.
  const char* what;
  CaseOutcome outcome;
  // Set on the case, not on the outcome. For an ignored case it becomes the "message" member.
  std::optional<std::string_view> ignore_message;
  // Without a value the line has no "exec_time" member.
  std::optional<suite::Duration> exec_time;
  std::string output;
  suite::PassedOutput passed_output;
  std::string members;  // what follows "name": "native_x",
};

// googletest finds this function through the argument's namespace and prints the row's description
// in place of the raw bytes of the struct.
void PrintTo(const ResultCase& c, std::ostream* os) {
  *os << c.what;
}

class JsonResultTest : public testing::TestWithParam<ResultCase> {};

TEST_P(JsonResultTest, WritesTheResultLine) {
  const ResultCase& c = GetParam();
  WriteLog terminal;
  suite::JsonReport report(terminal, c.passed_output);
  suite::CaseDescriptor d = case_named("native_x");
  d.ignore_message = c.ignore_message;
  report.case_finished({0, d, c.outcome, c.exec_time, c.output});
  // The list has one element, so the result must arrive in a single write. The comparison also
  // fixes the order of the members: event, time, output, then message or reason.
  EXPECT_EQ(terminal.writes,
            std::vector<std::string>{"{ \"type\": \"test\", \"name\": \"native_x\", " + c.members +
                                     " }\n"});
}

// Affects passed cases: the failed rows use it too and still expect their output in the line.
constexpr suite::PassedOutput kOmitted = suite::PassedOutput::omitted;
constexpr suite::PassedOutput kShown = suite::PassedOutput::shown;

const std::string kReport = "\nthread 'native_x' (77) panicked at tests/x.cpp:1:2:\n\"no\"\n";
// Written out in full, not computed with the escaping function, so an error in that function shows
// up as a difference.
const std::string kReportEscaped =
    "\\nthread 'native_x' (77) panicked at tests/x.cpp:1:2:\\n\\\"no\\\"\\n";

// Empty output leaves "stdout" out, even for a failed case. An exceeded time limit is a "failed"
// event with a reason of its own. The byte FF isn't valid UTF-8 and is replaced by U+FFFD, the
// bytes EF BF BD. The literals are split before the "b" because a hex escape takes in each hex
// digit that follows, and b is one.
INSTANTIATE_TEST_SUITE_P(
    Table, JsonResultTest,
    testing::Values(
        ResultCase{"passed", CaseOutcome::passed(), {}, {}, "", kOmitted, "\"event\": \"ok\""},
        ResultCase{"passed output is hidden by default",
                   CaseOutcome::passed(),
                   {},
                   {},
                   "chatter",
                   kOmitted,
                   "\"event\": \"ok\""},
        ResultCase{"passed output with show_output",
                   CaseOutcome::passed(),
                   {},
                   {},
                   "chatter",
                   kShown,
                   "\"event\": \"ok\", \"stdout\": \"chatter\""},
        ResultCase{"passed with time",
                   CaseOutcome::passed(),
                   {},
                   std::chrono::milliseconds(532),
                   "",
                   kShown,
                   "\"event\": \"ok\", \"exec_time\": 0.532"},
        ResultCase{"failed",
                   CaseOutcome::failed(),
                   {},
                   {},
                   kReport,
                   kOmitted,
                   "\"event\": \"failed\", \"stdout\": \"" + kReportEscaped + "\""},
        ResultCase{"failed without output",
                   CaseOutcome::failed(),
                   {},
                   {},
                   "",
                   kOmitted,
                   "\"event\": \"failed\""},
        ResultCase{"failed with time and invalid UTF-8",
                   CaseOutcome::failed(),
                   {},
                   std::chrono::seconds(2),
                   "a\xFF"
                   "b",
                   kOmitted,
                   "\"event\": \"failed\", \"exec_time\": 2, \"stdout\": \"a\xEF\xBF\xBD"
                   "b\""},
        ResultCase{"failed with message",
                   CaseOutcome::failed_with("expected \"x\"\nfound y"),
                   {},
                   {},
                   "out",
                   kOmitted,
                   "\"event\": \"failed\", \"stdout\": \"out\", \"message\": \"expected "
                   "\\\"x\\\"\\nfound y\""},
        ResultCase{
            "ignored", CaseOutcome::ignored(), {}, {}, "", kOmitted, "\"event\": \"ignored\""},
        ResultCase{"ignored with message",
                   CaseOutcome::ignored(),
                   "slow\tone",
                   {},
                   "",
                   kOmitted,
                   "\"event\": \"ignored\", \"message\": \"slow\\tone\""},
        ResultCase{"time limit exceeded",
                   {CaseOutcome::Kind::time_limit_exceeded, {}},
                   {},
                   std::chrono::milliseconds(1500),
                   "late",
                   kOmitted,
                   "\"event\": \"failed\", \"exec_time\": 1.5, \"stdout\": \"late\", "
                   "\"reason\": \"time limit exceeded\""}),
    [](const testing::TestParamInfo<ResultCase>& param_info) {
      // googletest accepts letters, digits and underscores in these names, so "passed with time"
      // becomes "passed_with_time". The cast is needed because isalnum is undefined for negative
      // values, which a plain char can have.
      std::string name = param_info.param.what;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(JsonReport, EveryEventIsOneWholeLineInOneWrite) {
  WriteLog terminal;
  suite::JsonReport report(terminal, suite::PassedOutput::shown);
  suite::RunTally tally;
  tally.total = 3;
  // Holds all byte values from 0 to 255, among them line feed, carriage return, quote and
  // backslash, and then three more line feeds.
  std::string hostile;
  for (int byte = 0; byte < 256; ++byte)
    hostile += static_cast<char>(byte);
  hostile += "\n\n\n";
  report.run_started(3, 1);
  report.case_started(case_named("native_a"));
  report_case(report, tally,
              {0, case_named("native_a"), CaseOutcome::failed(), std::nullopt, hostile});
  report.case_still_running(case_named("native_b"));
  // Here the bytes go through two members of the same line, the message and the output.
  report_case(report, tally,
              {1, case_named("native_b"), CaseOutcome::failed_with(hostile), {}, hostile});
  // This report shows the output of passed cases, so these bare line feeds have to be escaped as
  // well.
  report_case(report, tally, {2, case_named("native_c"), CaseOutcome::passed(), {}, "\n\n"});
  report.run_finished(tally);
  // Seven events make seven writes: the start of the run, one case start, three results, one case
  // still running and the end of the run.
  ASSERT_EQ(terminal.writes.size(), 7u);
  for (const std::string& line : terminal.writes) {
    // The first line feed must also be the last character, which rules out a raw one inside the
    // line as well as a missing one at its end.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
  }
}

}  // namespace
