/*
 * Drives suite::PrettyReport by hand against a RecordingTerminal and compares the collected text
 * byte for byte. Progress lines come from run_started, case_started and case_finished, while the
 * closing blocks come from the RunTally given to run_finished, which each test fills itself
 * through record. Tests about the summary alone therefore skip the progress calls and compare the
 * text only up to its "test result" line. Colours show up in the recorded text as marks such as
 * [2] and [reset].
 */
#include "harness/reports/pretty_report.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "recording_terminal.hpp"

namespace {

// Fields other than the name keep their defaults. The names passed in are string literals, so
// their characters outlive every descriptor built here.
suite::CaseDescriptor named(std::string_view name) {
  suite::CaseDescriptor d;
  d.name = name;
  return d;
}

// A passed case without output, as the run hands it to the report.
suite::CompletedCase passed_case(std::string_view name,
                                 std::optional<suite::Duration> exec_time = std::nullopt) {
  // The leading 0 is the same for every case made here, so cases a, b and c of the colour test
  // share it; their lines differ by name and time alone.
  return {0, named(name), suite::CaseOutcome::passed(), exec_time, ""};
}

TEST(PrettyReport, ConcurrentRunWithOneFailure) {
  RecordingTerminal terminal;
  suite::PrettyReport report(
      terminal, {.colour = false, .concurrent = true, .show_output = false, .time_options = {}});
  suite::RunTally tally;
  tally.total = 2;
  report.run_started(2, std::nullopt);
  report.case_started(named("native_setup"));
  const std::string output =
      "\nthread 'native_setup' (5120) panicked at tests/native_zarn.cpp:172:5:\n"
      "assertion `left == right` failed: setup should exit 0\n  left: 1\n right: 0\n"
      "note: run with `SUITE_BACKTRACE=1` environment variable to display a backtrace\n";
  suite::CompletedCase failed{0, named("native_setup"), suite::CaseOutcome::failed(), {}, output};
  report.case_finished(failed);
  // Recording is a step apart from case_finished: without it the case would have its progress line
  // but be missing from the failures block and the counts.
  tally.record(failed);
  suite::CompletedCase passed{1, named("native_stop_all"), suite::CaseOutcome::passed(), {}, ""};
  // This case was never announced with case_started, yet its full line is expected: a concurrent
  // run writes name and result together when the case finishes.
  report.case_finished(passed);
  tally.record(passed);
  // The closing line gives seconds with two decimals, so 2414 ms becomes 2.41s; the time suffix of
  // a single case has three.
  tally.exec_time = std::chrono::milliseconds(2414);
  report.run_finished(tally);
  EXPECT_EQ(terminal.text,
            "\nrunning 2 tests\n"
            "test native_setup ... FAILED\n"
            "test native_stop_all ... ok\n"
            "\nfailures:\n\n"
            "---- native_setup stdout ----\n" +
                output +
                "\n"
                "\nfailures:\n"
                "    native_setup\n"
                "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
                "finished in 2.41s\n\n");
}

TEST(PrettyReport, SequentialRunWritesTheNameBeforeTheCaseRuns) {
  RecordingTerminal terminal;
  suite::PrettyReport report(
      terminal, {.colour = false, .concurrent = false, .show_output = false, .time_options = {}});
  report.run_started(1, std::nullopt);
  report.case_started(named("only"));
  // Checked before the case finishes, because the final text alone would not show when the name
  // was written.
  EXPECT_EQ(terminal.text, "\nrunning 1 test\ntest only ... ");
  report.case_finished(passed_case("only"));
  EXPECT_EQ(terminal.text, "\nrunning 1 test\ntest only ... ok\n");
}

TEST(PrettyReport, ColourWrapsOnlyTheWordAndTheTimeSuffix) {
  RecordingTerminal terminal;
  suite::TimeOptions times;
  suite::PrettyReport report(terminal, {.colour = true, .concurrent = true, .time_options = times});
  // 1200 ms reaches the critical threshold of 1000 ms and gets [1], 600 ms reaches only the
  // warning at 500 ms and gets [3], and 499 ms stays plain. The space before the time lies inside
  // the coloured part.
  report.case_finished(passed_case("a", std::chrono::milliseconds(1200)));
  report.case_finished(passed_case("b", std::chrono::milliseconds(600)));
  report.case_finished(passed_case("c", std::chrono::milliseconds(499)));
  EXPECT_EQ(terminal.text,
            "test a ... [2]ok[reset][1] <1.200s>[reset]\n"
            "test b ... [2]ok[reset][3] <0.600s>[reset]\n"
            "test c ... [2]ok[reset] <0.499s>\n");
}

TEST(PrettyReport, FailedCaseWithoutOutputIsStillListed) {
  RecordingTerminal terminal;
  suite::PrettyReport report(terminal, {});
  suite::RunTally tally;
  tally.record({0, named("quiet"), suite::CaseOutcome::failed(), {}, ""});
  report.run_finished(tally);
  // With no output there is no "----" section, so the two headings follow each other directly.
  // Were "test result" absent, find would give npos and the whole text would be compared.
  EXPECT_EQ(terminal.text.substr(0, terminal.text.find("test result")),
            "\nfailures:\n\nfailures:\n    quiet\n\n");
}

// The run line: "test" for exactly one case, "tests" for every other count, none too.
TEST(PrettyReport, RunLineSaysTestOnlyForOneCase) {
  // Only the first pair spells out its type; the element type is deduced from it, which lets the
  // others be bare braces.
  for (const auto& [count, line] : {std::pair<std::size_t, const char*>{0, "\nrunning 0 tests\n"},
                                    {1, "\nrunning 1 test\n"},
                                    {2, "\nrunning 2 tests\n"}}) {
    // A new terminal for each count, since the recorded text accumulates.
    RecordingTerminal terminal;
    suite::PrettyReport report(terminal, {});
    report.run_started(count, std::nullopt);
    EXPECT_EQ(terminal.text, line);
  }
}

// The summary blocks over the results of a concurrent run, given as they arrived.
struct SummaryBlocks {
  const char* label;
  // The order matters: native_zz is recorded before native_aa, so arrival order and name order
  // give opposite sequences and the two cannot be confused.
  std::vector<suite::CompletedCase> arrived;
  const char* expected;  // the report up to its "test result" line
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SummaryBlocks; without it a parameter would be printed as raw bytes.
void PrintTo(const SummaryBlocks& c, std::ostream* os) {
  *os << c.label;
}

class PrettySummaryBlocksTest : public testing::TestWithParam<SummaryBlocks> {};

TEST_P(PrettySummaryBlocksTest, ListsWhatFailed) {
  RecordingTerminal terminal;
  suite::PrettyReport report(terminal, {});
  suite::RunTally tally;
  for (const suite::CompletedCase& done : GetParam().arrived)
    tally.record(done);
  report.run_finished(tally);
  EXPECT_EQ(terminal.text.substr(0, terminal.text.find("test result")), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PrettySummaryBlocksTest,
    testing::Values(
        // Time limits have a block of their own; the plain failures block stays away.
        SummaryBlocks{"only_time_limits",
                      {{0,
                        named("native_slow"),
                        {suite::CaseOutcome::Kind::time_limit_exceeded, {}},
                        std::chrono::seconds(2),
                        "printed\n"}},
                      "\nfailures (time limit exceeded):\n\n"
                      "---- native_slow stdout ----\nprinted\n\n"
                      "\nfailures (time limit exceeded):\n    native_slow\n\n"},
        // Outputs in the order the cases finished, names sorted.
        SummaryBlocks{"completion_order",
                      {{0, named("native_zz"), suite::CaseOutcome::failed(), {}, "last\n"},
                       {1, named("native_aa"), suite::CaseOutcome::failed(), {}, "first\n"}},
                      "\nfailures:\n\n"
                      "---- native_zz stdout ----\nlast\n\n"
                      "---- native_aa stdout ----\nfirst\n\n"
                      "\nfailures:\n    native_aa\n    native_zz\n\n"}));

// The time suffix's colour compares the measured time with the thresholds, both inclusive
// (integration: warn 500 ms, critical 1000 ms), not the rounded text.
TEST(PrettyReport, TimeSuffixColourBoundsAreInclusive) {
  using std::chrono::milliseconds;
  using std::chrono::nanoseconds;
  // 499,999,999 ns is printed as 0.500s but lies below 500 ms, so it has no colour; 999,999,999 ns
  // is printed as 1.000s but still gets the warning's [3], where 1000 ms gets [1].
  for (const auto& [time, suffix] :
       {std::pair<suite::Duration, const char*>{nanoseconds(499'999'999), " <0.500s>\n"},
        {milliseconds(500), "[3] <0.500s>[reset]\n"},
        {nanoseconds(999'999'999), "[3] <1.000s>[reset]\n"},
        {milliseconds(1000), "[1] <1.000s>[reset]\n"}}) {
    RecordingTerminal terminal;
    suite::PrettyReport report(terminal, {.colour = true,
                                          .concurrent = true,
                                          .show_output = false,
                                          .time_options = suite::TimeOptions{}});
    report.case_finished(passed_case("a", time));
    // The count tells the rows apart on failure, as two of them print the same rounded time.
    EXPECT_EQ(terminal.text, "test a ... [2]ok[reset]" + std::string(suffix)) << time.count();
  }
}

TEST(PrettyReport, OutputWithoutLineFeedAndInvalidBytes) {
  RecordingTerminal terminal;
  suite::PrettyReport report(
      terminal, {.colour = false, .concurrent = false, .show_output = true, .time_options = {}});
  suite::RunTally tally;
  // A passed case's output is listed because show_output is on. The byte FF can never occur in
  // UTF-8, so it comes out as EF BF BD, the replacement character U+FFFD.
  tally.record({0, named("p"), suite::CaseOutcome::passed(), {}, "bad \xFF"});
  report.run_finished(tally);
  // Two line feeds follow the output, as in the failure blocks. Here the first has to end the
  // unfinished line, leaving one empty line before the list instead of two.
  EXPECT_EQ(terminal.text.substr(0, terminal.text.find("test result")),
            "\nsuccesses:\n\n---- p stdout ----\nbad \xEF\xBF\xBD\n\nsuccesses:\n    p\n\n");
}

}  // namespace
