/*
 * Holds the constant table of options from which both the scanner and the help text work. The
 * scanner finds a row by its short or long name and uses the row's id as the index under which it
 * stores values. The help text prints the listed rows in table order, and the check for repeated
 * options follows that order too. A check at compile time ties the position of a row to its id, so
 * rows and enumerators have to be changed together.
 */
#include "harness/options/option_table.hpp"

namespace suite {
namespace {

using enum Occurrence;
using enum Visibility;

// The line breaks count: the help wraps the lines one by one, so the choices start on rows of
// their own. The leading spaces are dropped there, because only the words of a line are kept.
constexpr std::string_view kColorDescription = R"(Configure coloring of output:
            auto   = colorize if stdout is a tty and tests are run on serially (default);
            always = always colorize output;
            never  = never colorize output;)";

// These choices repeat the ones in the hint of the format row, so a new format has to be added in
// both places.
constexpr std::string_view kFormatDescription = R"(Configure formatting of output:
            pretty = Print verbose output;
            terse  = Display one character per test;
            json   = Output a json document;
            junit  = Output a JUnit document)";

// The first line is longer than a help row and is wrapped; the break before "unstable-options"
// keeps the value on a row of its own.
constexpr std::string_view kUnstableDescription =
    R"(Enable options that need the unstable mode (SUITE_UNSTABLE_OVERRIDE set in the environment):
unstable-options = Allow use of experimental features)";

// Long lines are left to the help to wrap, and its blank lines are not shown. The break after
// "warn time" stays a row break: one row ends with "means that the warn time" and the next begins
// with "is 0.5 seconds,".
constexpr std::string_view kReportTimeDescription = R"(Show execution time of each test.

The warn and critical times that color the reported time are read from SUITE_TEST_TIME_UNIT, SUITE_TEST_TIME_INTEGRATION and SUITE_TEST_TIME_DOCTEST.

Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.
Durations must be specified in milliseconds, e.g. `500,2000` means that the warn time
is 0.5 seconds, and the critical time is 2 seconds.

Not available for --format=terse)";

constexpr std::string_view kEnsureTimeDescription =
    R"(Treat excess of the test execution time limit as error.

Its limits are read from the same variables: SUITE_TEST_TIME_UNIT, SUITE_TEST_TIME_INTEGRATION and SUITE_TEST_TIME_DOCTEST.

Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.

`CRITICAL_TIME` here means the limit that should not be exceeded by test.)";

// A row gives the id, short name, long name, hint, occurrence, visibility and description. An
// empty name means that the option has no such form, and an empty hint prints nothing after the
// name. Marking a row hidden removes it from the help only; the scanner still finds it. A new
// option needs its row at the position of its enumerator.
constexpr std::array<OptionSpec, kOptionCount> kTable{{
    {OptionId::include_ignored, "", "include-ignored", "", once, listed,
     "Run ignored and not ignored tests"},
    {OptionId::ignored, "", "ignored", "", once, listed, "Run only ignored tests"},
    {OptionId::force_run_in_process, "", "force-run-in-process", "", once, listed,
     "Force tests to run in the runner's own process when the build stops the process at a failed "
     "check"},
    {OptionId::exclude_should_panic, "", "exclude-should-panic", "", once, listed,
     "Exclude tests that are marked as expected to fail"},
    {OptionId::test, "", "test", "", once, listed, "Run tests and not benchmarks"},
    {OptionId::bench, "", "bench", "", once, listed, "Run benchmarks instead of tests"},
    {OptionId::list, "", "list", "", once, listed, "List all tests and benchmarks"},
    {OptionId::fail_fast, "", "fail-fast", "", once, listed,
     "Don't start new tests after the first failure"},
    {OptionId::help, "h", "help", "", once, listed, "Display this message"},
    {OptionId::logfile, "", "logfile", "PATH", once, listed,
     "Write logs to the specified file (deprecated)"},
    {OptionId::no_capture, "", "no-capture", "", once, listed,
     "don't capture stdout/stderr of each task, allow printing directly"},
    {OptionId::test_threads, "", "test-threads", "n_threads", once, listed,
     "Number of threads used for running tests in parallel"},
    {OptionId::skip, "", "skip", "FILTER", repeatable, listed,
     "Skip tests whose names contain FILTER (this flag can be used multiple times)"},
    {OptionId::quiet, "q", "quiet", "", once, listed,
     "Display one character per test instead of one line. Alias to --format=terse"},
    {OptionId::exact, "", "exact", "", once, listed,
     "Exactly match filters rather than by substring"},
    {OptionId::color, "", "color", "auto|always|never", once, listed, kColorDescription},
    {OptionId::format, "", "format", "pretty|terse|json|junit", once, listed, kFormatDescription},
    {OptionId::show_output, "", "show-output", "", once, listed,
     "Show captured stdout of successful tests"},
    {OptionId::unstable, "Z", "", "unstable-options", once, listed, kUnstableDescription},
    {OptionId::report_time, "", "report-time", "", once, listed, kReportTimeDescription},
    {OptionId::ensure_time, "", "ensure-time", "", once, listed, kEnsureTimeDescription},
    {OptionId::shuffle, "", "shuffle", "", once, listed, "Run tests in random order"},
    {OptionId::shuffle_seed, "", "shuffle-seed", "SEED", once, listed,
     "Run tests in random order; seed the random number generator with SEED"},
    // The older spelling of --no-capture, still accepted.
    {OptionId::nocapture, "", "nocapture", "", once, hidden, ""},
}};

// The table is indexed by OptionId.
constexpr bool table_in_id_order() {
  // Passing this also shows that the ids are distinct and run from 0 to kOptionCount - 1, which
  // the scanner relies on when it indexes its array of values without a range check.
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    if (static_cast<std::size_t>(kTable[i].id) != i) return false;
  }
  return true;
}
// Evaluated by the compiler, so a misplaced row stops the build. If the rows of list and fail_fast
// were swapped, position 6 would hold id 7 and the check would give false.
static_assert(table_in_id_order());

}  // namespace

// The reference is to a constant with static storage, so pointers to its rows, such as the
// scanner's lookups return, stay valid for the whole run. It is initialised at compile time and
// can be read during static initialisation too.
const std::array<OptionSpec, kOptionCount>& option_table() {
  return kTable;
}

}  // namespace suite
