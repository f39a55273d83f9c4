/*
 * Runs a small scripted sequence of report calls against what make_run_report and
 * make_listing_report return for each FormatChoice, and compares the text that reaches a
 * RecordingTerminal. The terminal turns colour changes into marks within that same text, so one
 * string comparison covers wording, order and colour. Each run begins with run_started, passes its
 * cases through report_case and shares one tally with them, while a listing goes from
 * discovery_started through case_discovered to discovery_finished.
 */
#include "harness/reports/report_factory.hpp"

#include <gtest/gtest.h>

#include "report_test_support.hpp"

namespace {

using suite::FormatChoice;

struct RunCase {
  FormatChoice format;
  std::string expected;  // a one-case run with colour asked for
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RunCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const RunCase& c, std::ostream* os) {
  *os << "format " << static_cast<int>(c.format);
}

class MakeRunReportTest : public testing::TestWithParam<RunCase> {};

TEST_P(MakeRunReportTest, ChoosesTheFormatAndKeepsColourOffTheMachineReadableOnes) {
  RecordingTerminal terminal;
  // Colour is asked for in every row, so a format that writes no marks does so by its own choice
  // and not because of the settings.
  const suite::ConsoleReportSettings settings{
      .colour = true, .concurrent = true, .show_output = false, .time_options = {}};
  const auto report = suite::make_run_report(GetParam().format, terminal, settings);
  suite::RunTally tally;
  tally.total = 1;
  report->run_started(1, std::nullopt);
  report_case(*report, tally, {0, case_named("native_a"), suite::CaseOutcome::passed(), {}, ""});
  // Only the start of the text is compared, so a row may stop where its format has been told
  // apart. substr clips to the text's length, so output that is too short fails the comparison and
  // does not throw.
  EXPECT_EQ(terminal.text.substr(0, GetParam().expected.size()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MakeRunReportTest,
    testing::Values(RunCase{FormatChoice::pretty,
                            "\nrunning 1 test\ntest native_a ... [2]ok[reset]\n"},
                    RunCase{FormatChoice::terse, "\nrunning 1 test\n[2].[reset]"},
                    RunCase{FormatChoice::json,
                            "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 1 }\n"
                            "{ \"type\": \"test\", \"name\": \"native_a\", \"event\": \"ok\" }\n"},
                    RunCase{FormatChoice::junit, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"}));

// Takes a passing and a failing case through to run_finished, so the result lines of both kinds
// and the closing part of the output are searched for marks.
TEST(MakeRunReport, MachineReadableFormatsNeverColour) {
  for (const FormatChoice format : {FormatChoice::json, FormatChoice::junit}) {
    RecordingTerminal terminal;
    const auto report = suite::make_run_report(
        format, terminal,
        {.colour = true, .concurrent = true, .show_output = false, .time_options = {}});
    suite::RunTally tally;
    tally.total = 2;
    report->run_started(2, std::nullopt);
    report_case(*report, tally, {0, case_named("native_a"), suite::CaseOutcome::passed(), {}, ""});
    report_case(*report, tally, {1, case_named("native_b"), suite::CaseOutcome::failed(), {}, ""});
    report->run_finished(tally);
    EXPECT_EQ(terminal.text.find("[reset]"), std::string::npos) << terminal.text;
  }
}

struct ListingCase {
  FormatChoice format;
  std::string expected;
};

void PrintTo(const ListingCase& c, std::ostream* os) {
  *os << "format " << static_cast<int>(c.format);
}

class MakeListingReportTest : public testing::TestWithParam<ListingCase> {};

TEST_P(MakeListingReportTest, ListsInTheChosenForm) {
  RecordingTerminal terminal;
  const auto listing = suite::make_listing_report(GetParam().format, terminal);
  suite::CaseDescriptor d = case_named("native_a");
  // The JSON listing shows this path as source_path. The line and column fields are left at their
  // defaults and appear there as 0.
  d.source_file = "tests/native_zarn.cpp";
  listing->discovery_started();
  listing->case_discovered(d);
  listing->discovery_finished({.tests = 1, .benchmarks = 0, .ignored = 0});
  // The whole text is compared here, so an extra line fails too: the terse listing must end
  // without the count line of the pretty one.
  EXPECT_EQ(terminal.text, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MakeListingReportTest,
    testing::Values(ListingCase{FormatChoice::pretty, "native_a: test\n\n1 test, 0 benchmarks\n"},
                    // JUnit has no listing of its own: the pretty one serves.
                    ListingCase{FormatChoice::junit, "native_a: test\n\n1 test, 0 benchmarks\n"},
                    ListingCase{FormatChoice::terse, "native_a: test\n"},
                    ListingCase{
                        FormatChoice::json,
                        "{ \"type\": \"suite\", \"event\": \"discovery\" }\n"
                        "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"native_a\", "
                        "\"ignore\": false, \"ignore_message\": \"\", \"source_path\": "
                        "\"tests/native_zarn.cpp\", \"start_line\": 0, \"start_col\": 0, "
                        "\"end_line\": 0, \"end_col\": 0 }\n"
                        "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 1, "
                        "\"benchmarks\": 0, \"total\": 1, \"ignored\": 0 }\n"}));

}  // namespace
