/*
 * Checks the help text in two ways: as a whole against a full copy, and by layout rules that hold
 * whatever the wording is. The layout test splits the text into lines, walks the option table up
 * to the empty line that ends it, and holds each row to a 24-column beginning and a description of
 * at most 54 characters. From the place where that walk stops it checks the passage to the closing
 * paragraphs. A further test passes a Windows path as the program name.
 */
#include "harness/options/help_text.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// The whole help text. Three entry lines end in a space: a beginning of 24 characters or
// more ends its line, trailing space kept, and the description starts on the next one.
constexpr std::string_view kExpectedHelp = R"(
Usage: native_zarn [OPTIONS] [FILTERS...]

Options:
        --include-ignored 
                        Run ignored and not ignored tests
        --ignored       Run only ignored tests
        --force-run-in-process 
                        Force tests to run in the runner's own process when
                        the build stops the process at a failed check
        --exclude-should-panic 
                        Exclude tests that are marked as expected to fail
        --test          Run tests and not benchmarks
        --bench         Run benchmarks instead of tests
        --list          List all tests and benchmarks
        --fail-fast     Don't start new tests after the first failure
    -h, --help          Display this message
        --logfile PATH  Write logs to the specified file (deprecated)
        --no-capture    don't capture stdout/stderr of each task, allow
                        printing directly
        --test-threads n_threads
                        Number of threads used for running tests in parallel
        --skip FILTER   Skip tests whose names contain FILTER (this flag can
                        be used multiple times)
    -q, --quiet         Display one character per test instead of one line.
                        Alias to --format=terse
        --exact         Exactly match filters rather than by substring
        --color auto|always|never
                        Configure coloring of output:
                        auto = colorize if stdout is a tty and tests are run
                        on serially (default);
                        always = always colorize output;
                        never = never colorize output;
        --format pretty|terse|json|junit
                        Configure formatting of output:
                        pretty = Print verbose output;
                        terse = Display one character per test;
                        json = Output a json document;
                        junit = Output a JUnit document
        --show-output   Show captured stdout of successful tests
    -Z unstable-options Enable options that need the unstable mode
                        (SUITE_UNSTABLE_OVERRIDE set in the environment):
                        unstable-options = Allow use of experimental features
        --report-time   Show execution time of each test.
                        The warn and critical times that color the reported
                        time are read from SUITE_TEST_TIME_UNIT,
                        SUITE_TEST_TIME_INTEGRATION and
                        SUITE_TEST_TIME_DOCTEST.
                        Expected format of environment variable is
                        `VARIABLE=WARN_TIME,CRITICAL_TIME`.
                        Durations must be specified in milliseconds, e.g.
                        `500,2000` means that the warn time
                        is 0.5 seconds, and the critical time is 2 seconds.
                        Not available for --format=terse
        --ensure-time   Treat excess of the test execution time limit as
                        error.
                        Its limits are read from the same variables:
                        SUITE_TEST_TIME_UNIT, SUITE_TEST_TIME_INTEGRATION and
                        SUITE_TEST_TIME_DOCTEST.
                        Expected format of environment variable is
                        `VARIABLE=WARN_TIME,CRITICAL_TIME`.
                        `CRITICAL_TIME` here means the limit that should not
                        be exceeded by test.
        --shuffle       Run tests in random order
        --shuffle-seed SEED
                        Run tests in random order; seed the random number
                        generator with SEED


The FILTER string is tested against the name of all tests, and only those
tests whose names contain the filter are run. Multiple filter strings may
be passed, which will run all tests matching any of the filters.

By default, all tests are run in parallel. This can be altered with the
--test-threads flag when running tests (set it to 1).

By default, the tests are run in alphabetical order. Use --shuffle to run
the tests in random order. Pass the generated "shuffle seed" to
--shuffle-seed to run the tests in the same order again. Note that
--shuffle and --shuffle-seed do not affect whether the tests are run in
parallel.

All tests have their standard output and standard error captured by default.
This can be overridden with the --no-capture flag to a value other than "0".
Logging is not captured by default.

Test Attributes:

    plain case      - A function without arguments, listed in the case
                      table. It passes when it returns normally.
    benchmark       - A function that takes one benchmark argument. Only
                      --bench measures it.
    must fail       - The case passes only when one of its checks fails.
                      When a text is given, the failure message must also
                      contain it.
    ignored         - The case is skipped by normal runs. --ignored or
                      --include-ignored runs it.
)";

// Splits at line feeds and drops them. Empty lines stay as empty strings, which the layout test
// needs to find the end of the table, and a final line feed adds no extra line: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The comparison is exact, so a change to the help text has to be made in kExpectedHelp as well,
// trailing spaces included.
TEST(HelpText, IsExactlyTheExpectedText) {
  // The raw string starts with a line feed so that its first line stands alone.
  EXPECT_EQ(suite::help_text("native_zarn"), kExpectedHelp.substr(1));
}

// The name is printed as given: the directory, the backslashes and the .exe ending all stay.
TEST(HelpText, UsageLineNamesTheProgram) {
  EXPECT_TRUE(
      suite::help_text("C:\\bin\\native_zarn.exe")
          .starts_with("Usage: C:\\bin\\native_zarn.exe [OPTIONS] [FILTERS...]\n\nOptions:\n"));
}

// A row is one of three kinds: a beginning with its description from column 24 on, a long
// beginning that stands alone, or a continuation indented by 24 spaces. The first and the third
// yield a description, which is measured at the end of the loop body.
TEST(HelpText, EntriesKeepTheColumnsAndRowWidth) {
  const std::string text = suite::help_text("native_zarn");
  const std::vector<std::string> lines = lines_of(text);
  const std::string indent(24, ' ');
  std::size_t line = 3;  // after "Usage:", the empty line and "Options:"
  std::size_t entries = 0;
  // Stops at the first empty line, so that line afterwards marks the end of the table and the last
  // checks can count from it. If there were no empty line, the size test would end the loop and
  // the bounds assertion below would fail.
  for (; line < lines.size() && !lines[line].empty(); ++line) {
    const std::string& row = lines[line];
    std::string description;
    if (row.starts_with(indent)) {
      description = row.substr(24);
    } else {
      // An entry with a short option has its dash in column 4, one with a long option alone in
      // column 8. The long names line up that way: in "    -h, --help" the long name starts in
      // column 8 too.
      ASSERT_TRUE(row.starts_with("    -") || row.starts_with("        --")) << row;
      // Counted before the branch below, because an entry with a long beginning leaves the loop
      // body early.
      ++entries;
      // The description shares the row if column 23 is a space and column 24 is not. "    -Z
      // unstable-options" is 23 characters long, the most that still fits; "
      // --include-ignored" has 25, so column 23 holds a letter and the other branch is taken.
      if (row.size() > 24 && row[23] == ' ' && row[24] != ' ') {
        description = row.substr(24);
      } else {
        // A beginning of 24 characters or more has its description on the next line.
        EXPECT_GE(row.size(), 24u) << row;
        // Must be fatal, since the next line reads lines[line + 1].
        ASSERT_LT(line + 1, lines.size());
        EXPECT_TRUE(lines[line + 1].starts_with(indent)) << row;
        // The description on the next line is measured in the next pass, as a continuation row.
        continue;
      }
    }
    // With the 24 columns before it, a row is at most 78 characters wide.
    EXPECT_LE(description.size(), 54u) << row;
    EXPECT_FALSE(description.empty()) << "line " << line;
    // The first 24 columns are cut off by now, so a space in front means that the description
    // starts too far to the right, and one at the end means that wrapping left a space behind.
    EXPECT_NE(description.front(), ' ') << row;
    EXPECT_NE(description.back(), ' ') << row;
  }
  EXPECT_EQ(entries, 23u);  // every option but the hidden one
  // The listed spelling is "--no-capture", which this search doesn't match. The spelling without
  // the inner dash must be absent from the closing paragraphs as well.
  EXPECT_EQ(text.find("--nocapture"), std::string::npos);
  // Two empty lines separate the entries from the closing paragraphs.
  ASSERT_LT(line + 2, lines.size());
  // The loop stopped on the first of the two empty lines, so line + 1 is the second.
  EXPECT_EQ(lines[line + 1], "");
  EXPECT_EQ(lines[line + 2],
            "The FILTER string is tested against the name of all tests, and only those");
  EXPECT_TRUE(text.ends_with("runs it.\n"));
}

}  // namespace
