/*
 * Tests how the command line and environment become run settings, with no real environment
 * involved: each call gets a ParseContext whose callbacks read a map. Most checks are table rows
 * that run through parse(), which returns the parser's result together with the text a runner
 * would print. Accepted rows compare a full description of the options, rejected rows the exact
 * message. Later tests cover the time thresholds and the settings read at the start of a run. Many
 * rows hold two faults at once, to pin which one is reported first.
 */
#include "harness/options/options.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "harness/options/run_settings.hpp"
#include "harness/options/time_settings.hpp"

namespace {

using suite::ColorChoice;
using suite::FormatChoice;
using suite::IgnoredMode;
using suite::RunOptions;
using Environment = std::map<std::string, std::string>;
using Args = std::vector<std::string>;

// What one call of the parser gave, and what the runner would write to standard output
// for it: the help text or the warnings.
struct Parsed {
  // Holds the settings, a request for help or a rejection.
  suite::ParseResult result;
  // Stays empty for a rejection, which has neither warnings nor help text.
  std::string written;
};

// A rejection of the command line, not a malformed setting.
bool is_command_line_rejection(const suite::ParseResult& result) {
  // get_if gives null when the result holds another alternative, so settings and help count as no
  // rejection. Whether setting_read_at is set tells the two sorts of rejection apart.
  const auto* rejection = std::get_if<suite::Rejection>(&result);
  return rejection != nullptr && !rejection->setting_read_at;
}

// The counterpart of is_command_line_rejection: a rejection satisfies exactly one of the two, and
// any other result neither.
bool is_malformed_setting(const suite::ParseResult& result) {
  const auto* rejection = std::get_if<suite::Rejection>(&result);
  return rejection != nullptr && rejection->setting_read_at;
}

// Parses `args` (after the program path) against a fixed environment.
Parsed parse(const Args& args, const Environment& environment = {}) {
  // The parser takes the first argument as the program path. The help test finds this name again
  // in the usage line.
  Args full{"native_zarn"};
  full.insert(full.end(), args.begin(), args.end());
  // The callback refers to the caller's map, so the context must not be used after this call.
  const suite::ParseContext context{
      .get_env = [&](const std::string& name) -> std::optional<std::string> {
        // An unset variable and an empty one must stay distinct: SUITE_TEST_NOCAPTURE turns
        // capture off when it is empty but not when it is absent.
        const auto found = environment.find(name);
        if (found == environment.end()) return std::nullopt;
        return found->second;
      }};
  suite::ParseResult result = suite::parse_options(full, context);
  std::string written;
  // The text is copied out while the result still owns it; the move into Parsed comes after.
  // Warnings are joined with nothing between them, so a test sees whether the parser itself added
  // a line feed.
  if (const auto* options = std::get_if<RunOptions>(&result)) {
    for (const std::string& warning : options->warnings)
      written += warning;
  } else if (const auto* help = std::get_if<suite::HelpRequested>(&result)) {
    written = help->text;
  }
  return {std::move(result), std::move(written)};
}

// Defined ahead of the tables on purpose: objects at namespace scope in one file are initialised
// in order of definition, and the tables copy this map while they are being built.
const Environment kUnstableAllowed{{"SUITE_UNSTABLE_OVERRIDE", "1"}};

// Works on its own copy. insert keeps keys that are already there, so a row that sets
// SUITE_UNSTABLE_OVERRIDE itself would keep its value.
Environment with_unstable(Environment environment) {
  environment.insert(kUnstableAllowed.begin(), kUnstableAllowed.end());
  return environment;
}

// The cast cuts off anything below a millisecond, so two durations that differ by less can read
// the same in a description.
std::string milliseconds(suite::Duration duration) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

// Every field, so that a comparison also catches a setting changed by mistake.
std::string describe(const RunOptions& options) {
  // The warnings are not part of the description; parse() hands them back in its written text, and
  // tests check them there or directly.
  std::ostringstream out;
  out << "filters=[";
  // The quotes make an empty filter visible: one empty filter reads [''] and no filter reads [].
  for (const auto& filter : options.filters)
    out << "'" << filter << "'";
  out << "] exact=" << options.exact << " skip=[";
  for (const auto& skip : options.skip)
    out << "'" << skip << "'";
  // Enumerators print as their numbers, which is enough for comparing two descriptions, though a
  // failure shows the number and not the name.
  out << "] ignored_mode=" << static_cast<int>(options.ignored_mode) << " list=" << options.list
      << " bench=" << options.bench << " run_cases=" << options.run_cases
      << " logfile=" << options.logfile.value_or("<none>") << " no_capture=" << options.no_capture
      << " test_threads="
      << (options.test_threads ? std::to_string(*options.test_threads) : "<none>")
      << " color=" << static_cast<int>(options.color)
      << " format=" << static_cast<int>(options.format) << " show_output=" << options.show_output
      << " shuffle=" << options.shuffle << " shuffle_seed="
      << (options.shuffle_seed ? std::to_string(*options.shuffle_seed) : "<none>")
      << " time_options=";
  // Options that are present but hold the defaults must differ from absent ones, as --report-time
  // alone gives the former. Each threshold reads warn/critical, so 1 ms and 2 ms give " 1/2".
  if (const auto& time = options.time_options) {
    out << "{ensure=" << time->ensure_time;
    for (const auto& threshold : {time->unit, time->integration, time->doc_example}) {
      out << " " << milliseconds(threshold.warn) << "/" << milliseconds(threshold.critical);
    }
    out << "}";
  } else {
    out << "<none>";
  }
  out << " fail_fast=" << options.fail_fast
      << " force_run_in_process=" << options.force_run_in_process
      << " exclude_must_fail=" << options.exclude_must_fail;
  return out.str();
}

// Gives each table row its test name. GoogleTest accepts only letters, digits and underscores
// there and needs the names within one table to differ, so labels must keep to that.
template <typename Case>
std::string label_of(const testing::TestParamInfo<Case>& test) {
  return test.param.label;
}

// ---- accepted command lines ----

struct AcceptedCase {
  std::string label;
  Args args;
  // Usually empty; nothing from the real environment is mixed in.
  Environment environment;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*expect)(RunOptions&);  // turns the defaults into the expected settings
};

// Failure messages name the case by its label.
void PrintTo(const AcceptedCase& test, std::ostream* out) {
  *out << test.label;
}

class AcceptedCommandLine : public testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedCommandLine, GivesTheSettings) {
  const AcceptedCase& test = GetParam();
  const Parsed parsed = parse(test.args, test.environment);
  // Must be an assertion that ends the test, since std::get below would throw on another
  // alternative. The text after it is evaluated only on failure, when it shows the rejection's
  // message.
  ASSERT_TRUE(std::holds_alternative<RunOptions>(parsed.result))
      << (std::holds_alternative<suite::Rejection>(parsed.result)
              ? std::get<suite::Rejection>(parsed.result).message
              : "help");
  // Starting from a default RunOptions means that a row names only what its arguments change, and
  // that any other change fails the comparison.
  RunOptions expected;
  test.expect(expected);
  EXPECT_EQ(describe(std::get<RunOptions>(parsed.result)), describe(expected));
  // None of these rows uses --logfile, so no warning may appear.
  EXPECT_EQ(parsed.written, "");
}

// Rows with an empty expectation are checks too: they show that the arguments leave the defaults
// alone. For instance "--format pretty -q" keeps the default format, because an explicit format
// beats the quiet flag even when the flag comes later.
const AcceptedCase kAcceptedCases[] = {
    {"no_arguments", {}, {}, [](RunOptions&) {}},
    {"filters_mixed_with_options",
     {"list", "--exact", "reply"},
     {},
     [](RunOptions& o) {
       // Options and filters may be mixed in any order. The word "list" without dashes is a filter
       // and does not turn listing on.
       o.filters = {"list", "reply"};
       o.exact = true;
     }},
    {"double_dash_ends_options",
     {"a", "--", "--list", "-q", "--"},
     {},
     [](RunOptions& o) {
       // Only the first "--" is consumed. What follows is taken as filters, including things that
       // look like options and the second "--".
       o.filters = {"a", "--list", "-q", "--"};
     }},
    {"lone_dash_and_empty_are_filters",
     {"-", ""},
     {},
     [](RunOptions& o) {
       // A single dash names no option letter, and an empty argument is kept instead of being
       // dropped.
       o.filters = {"-", ""};
     }},
    {"skip_repeats",
     {"--skip", "a", "--skip=b"},
     {},
     [](RunOptions& o) {
       // Both spellings add to the same list, in the order given. --skip may repeat, whereas most
       // options here are rejected the second time.
       o.skip = {"a", "b"};
     }},
    {"skip_takes_next_argument_whatever_it_is",
     {"--skip", "--exact"},
     {},
     [](RunOptions& o) { o.skip = {"--exact"}; }},
    {"empty_inline_value", {"--skip="}, {}, [](RunOptions& o) { o.skip = {""}; }},
    {"include_ignored",
     {"--include-ignored"},
     {},
     [](RunOptions& o) { o.ignored_mode = IgnoredMode::include_ignored; }},
    {"only_ignored",
     {"--ignored"},
     {},
     [](RunOptions& o) { o.ignored_mode = IgnoredMode::only_ignored; }},
    {"list", {"--list"}, {}, [](RunOptions& o) { o.list = true; }},
    {"bench_alone_runs_no_cases",
     {"--bench"},
     {},
     [](RunOptions& o) {
       // --bench by itself switches the ordinary cases off. The next row adds --test, which leaves
       // run_cases at its default, and --test alone changes nothing.
       o.bench = true;
       o.run_cases = false;
     }},
    {"bench_with_test_runs_cases",
     {"--test", "--bench"},
     {},
     [](RunOptions& o) { o.bench = true; }},
    {"test_alone", {"--test"}, {}, [](RunOptions&) {}},
    {"threads_with_plus", {"--test-threads", "+4"}, {}, [](RunOptions& o) { o.test_threads = 4; }},
    {"threads_largest",
     {"--test-threads=18446744073709551615"},
     {},
     [](RunOptions& o) { o.test_threads = UINT64_MAX; }},
    {"quiet_short", {"-q"}, {}, [](RunOptions& o) { o.format = FormatChoice::terse; }},
    {"quiet_long", {"--quiet"}, {}, [](RunOptions& o) { o.format = FormatChoice::terse; }},
    {"quiet_as_one_letter_long_name",
     {"--q"},
     {},
     [](RunOptions& o) { o.format = FormatChoice::terse; }},
    {"explicit_format_wins_over_quiet", {"--format", "pretty", "-q"}, {}, [](RunOptions&) {}},
    {"format_terse", {"--format=terse"}, {}, [](RunOptions& o) { o.format = FormatChoice::terse; }},
    {"color_always",
     {"--color", "always"},
     {},
     [](RunOptions& o) { o.color = ColorChoice::always; }},
    {"color_never", {"--color=never"}, {}, [](RunOptions& o) { o.color = ColorChoice::never; }},
    {"color_auto", {"--color", "auto"}, {}, [](RunOptions&) {}},
    {"show_output", {"--show-output"}, {}, [](RunOptions& o) { o.show_output = true; }},
    {"no_capture", {"--no-capture"}, {}, [](RunOptions& o) { o.no_capture = true; }},
    {"nocapture", {"--nocapture"}, {}, [](RunOptions& o) { o.no_capture = true; }},
    {"both_capture_spellings",
     {"--no-capture", "--nocapture"},
     {},
     [](RunOptions& o) { o.no_capture = true; }},
    {"nocapture_variable_zero_keeps_capture",
     {},
     {{"SUITE_TEST_NOCAPTURE", "0"}},
     [](RunOptions&) {}},
    {"nocapture_variable_empty",
     {},
     {{"SUITE_TEST_NOCAPTURE", ""}},
     [](RunOptions& o) { o.no_capture = true; }},
    {"nocapture_variable_double_zero",
     {},
     {{"SUITE_TEST_NOCAPTURE", "00"}},
     [](RunOptions& o) { o.no_capture = true; }},
    // Without unstable mode the shuffle and time variables are not even read.
    {"unstable_variables_unread_without_unstable_mode",
     {},
     {{"SUITE_TEST_SHUFFLE", "1"},
      {"SUITE_TEST_SHUFFLE_SEED", "junk"},
      {"SUITE_TEST_TIME_UNIT", "junk"},
      {"SUITE_UNSTABLE_OVERRIDE", "1"}},
     [](RunOptions&) {}},
    {"unstable_mode_alone_changes_nothing",
     {"-Z", "unstable-options"},
     kUnstableAllowed,
     [](RunOptions&) {}},
    {"unstable_override_set_to_zero_still_counts",
     {"-Z", "unstable-options", "--format", "json"},
     {{"SUITE_UNSTABLE_OVERRIDE", "0"}},
     [](RunOptions& o) { o.format = FormatChoice::json; }},
    {"unstable_value_in_cluster",
     {"-Zunstable-options", "--format=junit"},
     kUnstableAllowed,
     [](RunOptions& o) { o.format = FormatChoice::junit; }},
    {"unstable_as_one_letter_long_name",
     {"--Z=unstable-options", "--shuffle"},
     kUnstableAllowed,
     [](RunOptions& o) { o.shuffle = true; }},
    {"cluster_flag_then_valued_letter",
     {"-qZunstable-options", "--fail-fast"},
     kUnstableAllowed,
     [](RunOptions& o) {
       // In the cluster "-qZunstable-options" the q is a flag, so reading goes on to the next
       // letter. Z takes a value, so it claims the rest of the argument.
       o.format = FormatChoice::terse;
       o.fail_fast = true;
     }},
    {"unstable_flags",
     {"-Z", "unstable-options", "--force-run-in-process", "--exclude-should-panic"},
     kUnstableAllowed,
     [](RunOptions& o) {
       // The option is spelled --exclude-should-panic while the field is exclude_must_fail.
       o.force_run_in_process = true;
       o.exclude_must_fail = true;
     }},
    {"shuffle_variable",
     {"-Z", "unstable-options"},
     with_unstable({{"SUITE_TEST_SHUFFLE", "yes"}}),
     [](RunOptions& o) { o.shuffle = true; }},
    {"shuffle_variable_zero",
     {"-Z", "unstable-options"},
     with_unstable({{"SUITE_TEST_SHUFFLE", "0"}}),
     [](RunOptions&) {}},
    {"seed_alone_leaves_shuffle_off",
     {"-Z", "unstable-options", "--shuffle-seed", "42"},
     kUnstableAllowed,
     [](RunOptions& o) { o.shuffle_seed = 42; }},
    {"seed_variable",
     {"-Z", "unstable-options"},
     with_unstable({{"SUITE_TEST_SHUFFLE_SEED", "+7"}}),
     [](RunOptions& o) { o.shuffle_seed = 7; }},
    {"seed_option_wins_and_variable_is_unread",
     {"-Z", "unstable-options", "--shuffle-seed=5"},
     with_unstable({{"SUITE_TEST_SHUFFLE_SEED", "junk"}}),
     [](RunOptions& o) { o.shuffle_seed = 5; }},
    {"report_time_defaults",
     {"-Z", "unstable-options", "--report-time"},
     kUnstableAllowed,
     [](RunOptions& o) { o.time_options = suite::TimeOptions{}; }},
    {"ensure_time_with_variables",
     {"-Z", "unstable-options", "--ensure-time"},
     with_unstable({{"SUITE_TEST_TIME_UNIT", "1,2"},
                    {"SUITE_TEST_TIME_INTEGRATION", "500,500"},
                    {"SUITE_TEST_TIME_DOCTEST", "+3,+4"}}),
     [](RunOptions& o) {
       // Each variable holds "warn,critical" in milliseconds. Equal values are allowed, as in
       // "500,500", and a leading plus sign is accepted, as in "+3,+4".
       suite::TimeOptions time;
       time.ensure_time = true;
       time.unit = {std::chrono::milliseconds(1), std::chrono::milliseconds(2)};
       time.integration = {std::chrono::milliseconds(500), std::chrono::milliseconds(500)};
       time.doc_example = {std::chrono::milliseconds(3), std::chrono::milliseconds(4)};
       // The row after this one sets the thresholds the wrong way round, "2000,500", and still
       // passes, because without a time option the variables are not read.
       o.time_options = time;
     }},
    {"time_variables_unread_without_time_options",
     {"-Z", "unstable-options"},
     with_unstable({{"SUITE_TEST_TIME_INTEGRATION", "2000,500"}}),
     [](RunOptions&) {}},
};

INSTANTIATE_TEST_SUITE_P(Table, AcceptedCommandLine, testing::ValuesIn(kAcceptedCases),
                         label_of<AcceptedCase>);

// The exact comparison shows that the warning comes without a line end, and that asking for the
// JSON format does not suppress it. Whoever prints it has to add the line end.
TEST(ParseOptions, LogfileWarnsWithoutLineFeed) {
  const Parsed parsed = parse(
      {"-Z", "unstable-options", "--logfile", "out.txt", "--format", "json"}, kUnstableAllowed);
  ASSERT_TRUE(std::holds_alternative<RunOptions>(parsed.result));
  EXPECT_EQ(std::get<RunOptions>(parsed.result).logfile, "out.txt");
  EXPECT_EQ(parsed.written, "warning: `--logfile` is deprecated");
}

// --logfile alone would give a warning, but the bad colour rejects the whole line, and a rejection
// carries no warnings.
TEST(ParseOptions, RejectedCommandLineWritesNothing) {
  const Parsed parsed = parse({"--logfile", "out.txt", "--color", "purple"});
  EXPECT_TRUE(is_command_line_rejection(parsed.result));
  EXPECT_EQ(parsed.written, "");
}

// ---- rejected command lines ----

struct RejectedCase {
  std::string label;
  Args args;
  // Matters to rejected rows as well: it decides whether -Z is accepted, and so which message
  // comes first.
  Environment environment;
  std::string message;
};

// Failure messages name the case by its label.
void PrintTo(const RejectedCase& test, std::ostream* out) {
  *out << test.label;
}

class RejectedCommandLine : public testing::TestWithParam<RejectedCase> {};

TEST_P(RejectedCommandLine, GivesTheMessage) {
  const RejectedCase& test = GetParam();
  const Parsed parsed = parse(test.args, test.environment);
  // Stricter than asking for a rejection: a malformed environment setting with the same message
  // would fail here.
  ASSERT_TRUE(is_command_line_rejection(parsed.result));
  EXPECT_EQ(std::get<suite::Rejection>(parsed.result).message, test.message);
}

// The name is the bare option or format name without dashes, and kind is the noun that follows:
// unstable_only("json", "format") begins 'The "json" format is only accepted'.
std::string unstable_only(const std::string& name, const std::string& kind) {
  return "The \"" + name + "\" " + kind +
         " is only accepted on a pre-release build with -Z unstable-options (on this build, with "
         "SUITE_UNSTABLE_OVERRIDE set in the environment)";
}

// Rejects -Z itself when the override is absent, whatever its value. It must be defined before the
// table, which copies it during initialisation.
const std::string kZNeedsPreRelease =
    "the option `Z` is only accepted on a pre-release build; set SUITE_UNSTABLE_OVERRIDE in the "
    "environment to accept it on this one";

// Many rows fix the order of the checks. Unknown options and missing or unwanted values come
// first, even after --help or a repetition. Repetitions follow, reported in the parser's table
// order: with --quiet and then --list doubled, 'list' is named. Then come the checks for unstable
// options, ahead of value checks such as a thread count of 0. The two ignored modes are compared
// before the colour is looked at. 18446744073709551616 is 2^64, one more than 64 bits hold.
const RejectedCase kRejectedCases[] = {
    {"unknown_long", {"--bogus"}, {}, "Unrecognized option: 'bogus'"},
    {"unknown_long_after_help", {"--help", "--bogus"}, {}, "Unrecognized option: 'bogus'"},
    {"unknown_one_letter_long", {"--x=1"}, {}, "Unrecognized option: 'x'"},
    {"long_name_without_dashes_in_message", {"---list"}, {}, "Unrecognized option: '-list'"},
    {"unknown_short", {"-x"}, {}, "Unrecognized option: 'x'"},
    {"unknown_letter_after_valid_one", {"-qx"}, {}, "Unrecognized option: 'x'"},
    {"unknown_letter_outside_ascii", {"-q\xC3\xA9"}, {}, "Unrecognized option: '\xC3\xA9'"},
    {"scan_error_before_repetition", {"-h", "-h", "--bogus"}, {}, "Unrecognized option: 'bogus'"},
    {"inline_value_on_flag", {"--list=yes"}, {}, "Option 'list' does not take an argument"},
    {"inline_value_on_one_letter_flag", {"--h="}, {}, "Option 'h' does not take an argument"},
    {"missing_long_argument", {"--color"}, {}, "Argument to option 'color' missing"},
    {"missing_one_letter_long_argument", {"--Z"}, {}, "Argument to option 'Z' missing"},
    {"missing_short_argument", {"-qZ"}, {}, "Argument to option 'Z' missing"},
    {"help_twice", {"-h", "--help"}, {}, "Option 'help' given more than once"},
    {"quiet_twice", {"-q", "--quiet"}, {}, "Option 'quiet' given more than once"},
    {"short_only_option_twice", {"-Zx", "-Z", "y"}, {}, "Option 'Z' given more than once"},
    {"hidden_option_twice",
     {"--nocapture", "--nocapture"},
     {},
     "Option 'nocapture' given more than once"},
    {"repetition_in_table_order",
     {"--quiet", "--quiet", "--list", "--list"},
     {},
     "Option 'list' given more than once"},
    {"unstable_without_override",
     {"-Z", "unstable-options", "--format", "json"},
     {},
     kZNeedsPreRelease},
    {"unstable_without_override_any_value", {"-Z", "nonsense"}, {}, kZNeedsPreRelease},
    // The arguments are scanned before any setting is read.
    {"scan_error_before_malformed_setting",
     {"-Z", "unstable-options", "--report-time", "--bogus"},
     with_unstable({{"SUITE_TEST_SHUFFLE_SEED", "x"}, {"SUITE_TEST_TIME_UNIT", "x"}}),
     "Unrecognized option: 'bogus'"},
    {"unstable_wrong_value", {"-Z", "unstable"}, kUnstableAllowed, "Unrecognized option to `Z`"},
    {"unstable_value_keeps_equals",
     {"-Z=unstable-options"},
     kUnstableAllowed,
     "Unrecognized option to `Z`"},
    {"force_run_in_process",
     {"--force-run-in-process"},
     {},
     unstable_only("force-run-in-process", "flag")},
    {"exclude_should_panic",
     {"--exclude-should-panic"},
     {},
     unstable_only("exclude-should-panic", "flag")},
    {"fail_fast", {"--fail-fast"}, {}, unstable_only("fail-fast", "flag")},
    {"unstable_flags_in_fixed_order",
     {"--fail-fast", "--exclude-should-panic", "--force-run-in-process"},
     {},
     unstable_only("force-run-in-process", "flag")},
    {"report_time", {"--report-time"}, {}, unstable_only("report-time", "flag")},
    {"ensure_time", {"--ensure-time"}, {}, unstable_only("ensure-time", "flag")},
    {"shuffle", {"--shuffle"}, {}, unstable_only("shuffle", "flag")},
    {"unstable_checks_come_first",
     {"--shuffle", "--test-threads", "0"},
     {},
     unstable_only("shuffle", "flag")},
    {"shuffle_seed", {"--shuffle-seed", "1"}, {}, unstable_only("shuffle-seed", "option")},
    {"json", {"--format", "json"}, {}, unstable_only("json", "format")},
    {"junit", {"--format=junit", "-q"}, {}, unstable_only("junit", "format")},
    {"seed_not_a_number",
     {"-Z", "unstable-options", "--shuffle-seed", "x1"},
     kUnstableAllowed,
     "argument for --shuffle-seed must be a number (error: invalid digit found in string)"},
    {"seed_empty",
     {"-Z", "unstable-options", "--shuffle-seed="},
     kUnstableAllowed,
     "argument for --shuffle-seed must be a number (error: cannot parse integer from empty "
     "string)"},
    {"seed_too_large",
     {"-Z", "unstable-options", "--shuffle-seed", "18446744073709551616"},
     kUnstableAllowed,
     "argument for --shuffle-seed must be a number (error: number too large to fit in target "
     "type)"},
    {"ignored_modes_exclusive",
     {"--ignored", "--include-ignored", "--color", "purple"},
     {},
     "the options --include-ignored and --ignored are mutually exclusive"},
    {"threads_zero", {"--test-threads", "0"}, {}, "argument for --test-threads must not be 0"},
    {"threads_negative",
     {"--test-threads", "-1"},
     {},
     "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
    {"threads_empty",
     {"--test-threads="},
     {},
     "argument for --test-threads must be a number > 0 (error: cannot parse integer from empty "
     "string)"},
    {"threads_too_large",
     {"--test-threads", "18446744073709551616"},
     {},
     "argument for --test-threads must be a number > 0 (error: number too large to fit in target "
     "type)"},
    {"color_unknown",
     {"--color", "purple"},
     {},
     "argument for --color must be auto, always, or never (was purple)"},
    {"color_empty", {"--color="}, {}, "argument for --color must be auto, always, or never (was )"},
    {"color_case_sensitive",
     {"--color", "Always"},
     {},
     "argument for --color must be auto, always, or never (was Always)"},
    {"format_case_sensitive",
     {"--format", "JSON"},
     {},
     "argument for --format must be pretty, terse, json or junit (was JSON)"},
    {"format_unknown",
     {"-Z", "unstable-options", "--format", "xml"},
     kUnstableAllowed,
     "argument for --format must be pretty, terse, json or junit (was xml)"},
};

INSTANTIATE_TEST_SUITE_P(Table, RejectedCommandLine, testing::ValuesIn(kRejectedCases),
                         label_of<RejectedCase>);

// ---- help ----

TEST(ParseOptions, HelpWinsOverInvalidSettings) {
  // Each line asks for help in another way or adds something that would be rejected without it: a
  // bad colour, two exclusive modes, or -Z without the override. Help does not hide errors in the
  // scan itself, as the "unknown_long_after_help" row shows.
  for (const Args& args :
       {Args{"-h"}, Args{"--help"}, Args{"--h"}, Args{"--help", "--color", "purple"},
        Args{"-hq", "--ignored", "--include-ignored"}, Args{"-h", "-Z", "x"}}) {
    const Parsed parsed = parse(args);
    EXPECT_TRUE(std::holds_alternative<suite::HelpRequested>(parsed.result)) << args.front();
    // Only the first line is pinned, so the rest of the help text can change freely. The program
    // name in it comes from the first argument.
    EXPECT_THAT(parsed.written, testing::StartsWith("Usage: native_zarn [OPTIONS] [FILTERS...]\n"));
  }
}

TEST(ParseOptions, EmptyArgumentListGivesTheDefaults) {
  // Calls the parser directly because parse() puts a program path in front; here even that is
  // absent.
  const suite::ParseContext context{
      .get_env = [](const std::string&) { return std::optional<std::string>(); }};
  const auto result = suite::parse_options({}, context);
  ASSERT_TRUE(std::holds_alternative<RunOptions>(result));
  EXPECT_EQ(describe(std::get<RunOptions>(result)), describe(RunOptions{}));
  // Checked separately because describe() leaves the warnings out.
  EXPECT_TRUE(std::get<RunOptions>(result).warnings.empty());
}

// ---- malformed settings: failures of the runner, handed back to it ----

// The same shape as a rejected command line: what was given, and the message.
using MalformedCase = RejectedCase;

// A fixture of its own, although the rows have the same type, so that this table runs against a
// different check.
class MalformedSetting : public testing::TestWithParam<MalformedCase> {};

// The run must not go on: no settings come back, and nothing has been written (not even
// the deprecation warning of --logfile).
TEST_P(MalformedSetting, GivesTheFailureMessage) {
  const MalformedCase& test = GetParam();
  const Parsed parsed = parse(test.args, test.environment);
  // Needs setting_read_at to be set, so an ordinary rejection with the same words would not pass.
  ASSERT_TRUE(is_malformed_setting(parsed.result));
  EXPECT_EQ(std::get<suite::Rejection>(parsed.result).message, test.message);
  EXPECT_EQ(parsed.written, "");
}

// The two spaces are deliberate: one ends the message and the other belongs to the value. "500,
// 2000" is split at the comma without trimming, which leaves " 2000".
const std::string kIntegrationNotANumber =
    "Duration value in variable SUITE_TEST_TIME_INTEGRATION is expected to be a number, but "
    "got  2000";
// Unlike the other duration messages this one names no variable.
const std::string kWarnAfterCritical =
    "Test execution warn time should be less or equal to the critical time";

// Rows with two bad settings fix the order of reading. The unit threshold is read before the one
// for doc examples, so "2" is reported and "x,1" is not. The time variables come before the seed:
// "9,1" fails because warning after 9 ms is later than critical after 1 ms. The seed comes before
// the thread count, colour and format, all three of which are wrong in its row.
const MalformedCase kMalformedCases[] = {
    {"seed_variable",
     {"-Z", "unstable-options"},
     with_unstable({{"SUITE_TEST_SHUFFLE_SEED", "12ab"}}),
     "SUITE_TEST_SHUFFLE_SEED is `12ab`, should be a number."},
    {"time_variable",
     {"-Z", "unstable-options", "--report-time"},
     with_unstable({{"SUITE_TEST_TIME_INTEGRATION", "500, 2000"}}),
     kIntegrationNotANumber},
    {"time_variables_are_read_unit_first",
     {"-Z", "unstable-options", "--ensure-time"},
     with_unstable({{"SUITE_TEST_TIME_DOCTEST", "x,1"}, {"SUITE_TEST_TIME_UNIT", "2"}}),
     "Duration variable SUITE_TEST_TIME_UNIT expected to have 2 numbers separated by comma, "
     "but got 2"},
    {"time_variables_before_seed_variable",
     {"-Z", "unstable-options", "--report-time"},
     with_unstable({{"SUITE_TEST_SHUFFLE_SEED", "x"}, {"SUITE_TEST_TIME_UNIT", "9,1"}}),
     kWarnAfterCritical},
    // Settings are derived in a fixed order: a setting read early wins over a value
    // checked later.
    {"seed_variable_before_later_value_checks",
     {"-Z", "unstable-options", "--test-threads", "0", "--color", "purple", "--format", "xml"},
     with_unstable({{"SUITE_TEST_SHUFFLE_SEED", "-1"}}),
     "SUITE_TEST_SHUFFLE_SEED is `-1`, should be a number."},
    {"no_logfile_warning",
     {"-Z", "unstable-options", "--logfile", "out.txt", "--report-time"},
     with_unstable({{"SUITE_TEST_TIME_UNIT", "9,1"}}),
     kWarnAfterCritical},
};

INSTANTIATE_TEST_SUITE_P(Table, MalformedSetting, testing::ValuesIn(kMalformedCases),
                         label_of<MalformedCase>);

// ---- time thresholds ----

struct ThresholdCase {
  std::string value;
  // The pair is warn and critical; the string is the full message of an expected rejection. The
  // alternative held by the row decides what the test checks.
  std::variant<std::pair<std::uint64_t, std::uint64_t>, std::string> expected;  // in ms
};

void PrintTo(const ThresholdCase& test, std::ostream* out) {
  *out << '"' << test.value << '"';
}

class TimeThreshold : public testing::TestWithParam<ThresholdCase> {};

TEST_P(TimeThreshold, ParsesOrGivesTheMessage) {
  // The variable's name is passed in as plain text and shows up in messages; the value comes from
  // the row, so no environment is needed.
  const auto parsed = suite::parse_time_threshold("SUITE_TEST_TIME_UNIT", GetParam().value);
  if (const auto* message = std::get_if<std::string>(&GetParam().expected)) {
    ASSERT_TRUE(std::holds_alternative<suite::Rejection>(parsed));
    EXPECT_EQ(std::get<suite::Rejection>(parsed).message, *message);
  } else {
    // Ends the test on failure, since both std::get calls below need a threshold. The message is
    // fetched only in that case.
    ASSERT_TRUE(std::holds_alternative<suite::TimeThreshold>(parsed))
        << std::get<suite::Rejection>(parsed).message;
    const auto& [warn, critical] = std::get<0>(GetParam().expected);
    EXPECT_EQ(std::get<suite::TimeThreshold>(parsed).warn, std::chrono::milliseconds(warn));
    EXPECT_EQ(std::get<suite::TimeThreshold>(parsed).critical, std::chrono::milliseconds(critical));
  }
}

// Rows append the offending value, so for an empty variable the message simply stops after "got ".
const std::string kNoComma =
    "Duration variable SUITE_TEST_TIME_UNIT expected to have 2 numbers separated by comma, but "
    "got ";
const std::string kNotANumber =
    "Duration value in variable SUITE_TEST_TIME_UNIT is expected to be a number, but got ";

// The split is at the first comma, so "500,2000,3" leaves "2000,3" as the second number, which is
// then refused. The first half is judged first: "x,y" reports x. In ",5" the first half is empty,
// so nothing follows "got ". "0,+1" shows that zero is a valid threshold and that a plus sign is
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, TimeThreshold,
    testing::Values(
        ThresholdCase{"500,2000", std::pair<std::uint64_t, std::uint64_t>{500, 2000}},
        ThresholdCase{"500,500", std::pair<std::uint64_t, std::uint64_t>{500, 500}},
        ThresholdCase{"0,+1", std::pair<std::uint64_t, std::uint64_t>{0, 1}},
        ThresholdCase{
            "2000,500",
            std::string("Test execution warn time should be less or equal to the critical time")},
        ThresholdCase{"500", kNoComma + "500"}, ThresholdCase{"", kNoComma},
        ThresholdCase{"500, 2000", kNotANumber + " 2000"},
        ThresholdCase{"500,2000,3", kNotANumber + "2000,3"}, ThresholdCase{",5", kNotANumber},
        ThresholdCase{"x,y", kNotANumber + "x"},
        ThresholdCase{"1,18446744073709551616", kNotANumber + "18446744073709551616"}));

// Thresholds beyond what a duration holds saturate instead of wrapping round.
TEST(TimeThreshold, HugeValuesSaturate) {
  // The values are 2^63 - 1 and 2^64 - 1. Both fit an unsigned 64-bit number, so they pass as
  // numbers, and the limit met is that of Duration. Both end at its maximum, and being equal they
  // also pass the check that warn is not above critical.
  const auto parsed = suite::parse_time_threshold("SUITE_TEST_TIME_UNIT",
                                                  "9223372036854775807,18446744073709551615");
  ASSERT_TRUE(std::holds_alternative<suite::TimeThreshold>(parsed));
  EXPECT_EQ(std::get<suite::TimeThreshold>(parsed).warn, suite::Duration::max());
  EXPECT_EQ(std::get<suite::TimeThreshold>(parsed).critical, suite::Duration::max());
}

TEST(TimeOptions, ThresholdsByKind) {
  // The six values all differ, so a mix-up of kinds or of warn and critical would show.
  suite::TimeOptions options;
  options.unit = {std::chrono::milliseconds(1), std::chrono::milliseconds(2)};
  options.integration = {std::chrono::milliseconds(3), std::chrono::milliseconds(4)};
  options.doc_example = {std::chrono::milliseconds(5), std::chrono::milliseconds(6)};
  EXPECT_EQ(options.threshold_for(suite::CaseKind::unit).critical, std::chrono::milliseconds(2));
  EXPECT_EQ(options.threshold_for(suite::CaseKind::integration).warn, std::chrono::milliseconds(3));
  EXPECT_EQ(options.threshold_for(suite::CaseKind::doc_example).critical,
            std::chrono::milliseconds(6));
  // The options have no threshold to set for this kind; it gets 60 s and 120 s whatever the others
  // hold.
  EXPECT_EQ(options.threshold_for(suite::CaseKind::other).warn, std::chrono::seconds(60));
  EXPECT_EQ(options.threshold_for(suite::CaseKind::other).critical, std::chrono::seconds(120));
}

// ---- settings read when a run starts ----

// A context over a fixed environment, with 6 processors and a profile directory that
// records that it was asked for.
struct StartContext {
  Environment environment;
  // Rows override this, also with 0, which stands for a count that is not known.
  unsigned processors = 6;
  // Lets a test see that the lookup was made at all, which the returned settings alone would not
  // prove.
  bool profile_asked = false;

  // The callbacks keep a pointer to this object, so it must outlive the context and stay where it
  // is. They read the fields when called, so a variable added before the call is seen.
  suite::ParseContext context() {
    // Gives nothing for a variable that is not in the map, as parse() does, so unset and empty
    // remain different.
    return {.get_env = [this](const std::string& name) -> std::optional<std::string> {
              const auto found = environment.find(name);
              if (found == environment.end()) return std::nullopt;
              return found->second;
            },
            .logical_processors = [this] { return processors; },
            .user_profile_directory = [this]() -> std::optional<std::filesystem::path> {
              // Set before the path is returned, and never reset: a test that needs a clean flag
              // makes a new StartContext.
              profile_asked = true;
              return std::filesystem::path("profile");
            }};
  }
};

struct StartCase {
  std::string label;
  // Absent when the option was not given, which lets the variable or the processor count decide.
  std::optional<std::uint64_t> test_threads;  // --test-threads
  Environment environment;
  // Has no default, so each row states it, even where an option or variable makes it irrelevant.
  unsigned processors;
  // The workers and the case stack, or the message of the malformed setting.
  std::variant<std::pair<std::size_t, std::optional<std::size_t>>, std::string> expected;
};

void PrintTo(const StartCase& test, std::ostream* out) {
  *out << test.label;
}

class StartSettings : public testing::TestWithParam<StartCase> {};

TEST_P(StartSettings, ComeFromTheOptionsTheEnvironmentAndTheProcessors) {
  const StartCase& test = GetParam();
  // The third field is left at its default, false.
  StartContext start{test.environment, test.processors};
  RunOptions options;
  // The only option set by hand; the command line parser is not involved here.
  options.test_threads = test.test_threads;
  const auto read = suite::read_start_settings(options, start.context());
  if (const auto* message = std::get_if<std::string>(&test.expected)) {
    ASSERT_TRUE(std::holds_alternative<suite::Rejection>(read));
    EXPECT_EQ(std::get<suite::Rejection>(read).message, *message);
    // Marks the fault as one in a setting, the same mark the parser puts on a malformed variable.
    EXPECT_TRUE(std::get<suite::Rejection>(read).setting_read_at);
    return;
  }
  ASSERT_TRUE(std::holds_alternative<suite::StartSettings>(read))
      << std::get<suite::Rejection>(read).message;
  // The first alternative is the pair of worker count and stack size. An absent stack size means
  // that none was asked for.
  const auto& [workers, stack] = std::get<0>(test.expected);
  EXPECT_EQ(std::get<suite::StartSettings>(read).workers, workers);
  EXPECT_EQ(std::get<suite::StartSettings>(read).case_stack_size, stack);
}

// The worker count comes from the option, then from SUITE_TEST_THREADS, then from the processors,
// with 0 processors giving 1 worker. An option of 2 wins even over a malformed variable, which
// then raises no error. The two variables differ in how they treat bad text: "two" threads is a
// rejection, while a stack of "64k" is ignored and leaves the size absent.
const StartCase kStartCases[] = {
    {"processors_by_default", {}, {}, 6, std::pair{6, std::nullopt}},
    {"unknown_processor_count_is_one", {}, {}, 0, std::pair{1, std::nullopt}},
    {"variable_over_processors", {}, {{"SUITE_TEST_THREADS", "+3"}}, 6, std::pair{3, std::nullopt}},
    {"option_over_malformed_variable",
     2,
     {{"SUITE_TEST_THREADS", "0"}},
     6,
     std::pair{2, std::nullopt}},
    {"zero_threads",
     {},
     {{"SUITE_TEST_THREADS", "0"}},
     6,
     std::string("SUITE_TEST_THREADS is `0`, should be a positive integer.")},
    {"threads_not_a_number",
     {},
     {{"SUITE_TEST_THREADS", "two"}},
     6,
     std::string("SUITE_TEST_THREADS is `two`, should be a positive integer.")},
    {"stack_in_bytes", {}, {{"SUITE_MIN_STACK", "65536"}}, 6, std::pair{6, 65536}},
    {"stack_not_a_number_keeps_the_default",
     {},
     {{"SUITE_MIN_STACK", "64k"}},
     6,
     std::pair{6, std::nullopt}},
};

INSTANTIATE_TEST_SUITE_P(Table, StartSettings, testing::ValuesIn(kStartCases), label_of<StartCase>);

TEST(BacktraceForm, ReadFromTheVariable) {
  // Only "0" and an unset variable turn the trace off, and only the exact "full" gives the long
  // form. Other values here, even empty or "FULL", give the short one.
  const std::pair<std::optional<std::string>, suite::BacktraceForm> cases[] = {
      {std::nullopt, suite::BacktraceForm::off}, {"0", suite::BacktraceForm::off},
      {"1", suite::BacktraceForm::short_form},   {"", suite::BacktraceForm::short_form},
      {"full", suite::BacktraceForm::full},      {"FULL", suite::BacktraceForm::short_form}};
  for (const auto& [value, form] : cases) {
    // A new context for each row, so a value set for one row cannot leak into the next.
    StartContext start;
    // The row without a value leaves the variable unset, which must give another result than the
    // empty string.
    if (value) start.environment["SUITE_BACKTRACE"] = *value;
    EXPECT_EQ(suite::read_backtrace_form(start.context()), form) << value.value_or("<unset>");
  }
}

// Without TERM nothing else is read, not even the profile directory.
TEST(TerminalSettings, NothingButTermWithoutIt) {
  // TERMINFO and MSYSCON are both set, so their absence from the settings shows that they were
  // passed over and not merely missing.
  StartContext start{{{"TERMINFO", "/t"}, {"MSYSCON", "mintty.exe"}}};
  const auto settings = suite::read_terminal_settings(start.context());
  EXPECT_FALSE(settings.term);
  EXPECT_FALSE(settings.lookup.terminfo);
  EXPECT_FALSE(settings.msyscon);
  EXPECT_FALSE(start.profile_asked);
}

// TERMINFO_DIRS replaces the home's database, so the profile is asked for only without it.
TEST(TerminalSettings, TheVariablesOfTheLookup) {
  StartContext start{{{"TERM", "xterm"}, {"TERMINFO", "/t"}, {"MSYSCON", "mintty.exe"}}};
  const auto settings = suite::read_terminal_settings(start.context());
  EXPECT_EQ(settings.term, "xterm");
  EXPECT_EQ(settings.lookup.terminfo, "/t");
  EXPECT_EQ(settings.msyscon, "mintty.exe");
  // TERMINFO does not replace the home's database, so the profile is asked for even though that
  // variable is set.
  EXPECT_TRUE(start.profile_asked);
  EXPECT_TRUE(settings.lookup.home);

  StartContext with_dirs{{{"TERM", "xterm"}, {"TERMINFO_DIRS", ":/d"}}};
  const auto searched = suite::read_terminal_settings(with_dirs.context());
  // The list is handed on as written, with its leading colon; it is not split into directories at
  // this point.
  EXPECT_EQ(searched.lookup.terminfo_dirs, ":/d");
  EXPECT_FALSE(searched.lookup.home);
  // Checks the callback as well as the result: an absent home alone could also mean that the
  // profile was asked for and then dropped.
  EXPECT_FALSE(with_dirs.profile_asked);
}

}  // namespace
