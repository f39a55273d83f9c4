// The settings of one process, read from the command line and the environment.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "harness/cases/case.hpp"
#include "harness/cases/source_pos.hpp"
#include "platform/result.hpp"

namespace suite {

struct TimeThreshold {
  Duration warn;
  Duration critical;
};

struct TimeOptions {
  bool ensure_time = false;
  TimeThreshold unit{std::chrono::milliseconds(50), std::chrono::milliseconds(100)};
  TimeThreshold integration{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};
  TimeThreshold doc_example{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};

  // The thresholds of a kind; "other" has fixed ones that no setting changes.
  TimeThreshold threshold_for(CaseKind kind) const;
};

enum class IgnoredMode { skip_ignored, include_ignored, only_ignored };
enum class ColorChoice { auto_detect, always, never };
enum class FormatChoice { pretty, terse, json, junit };

struct RunOptions {
  std::vector<std::string> filters;
  bool exact = false;
  std::vector<std::string> skip;
  IgnoredMode ignored_mode = IgnoredMode::skip_ignored;
  bool list = false;
  bool bench = false;
  // Off for --bench without --test. This harness has no benchmark functions, so the run
  // then reports every selected case as ignored without running it.
  bool run_cases = true;
  std::optional<std::string> logfile;
  bool no_capture = false;
  std::optional<std::uint64_t> test_threads;  // never 0
  ColorChoice color = ColorChoice::auto_detect;
  FormatChoice format = FormatChoice::pretty;
  bool show_output = false;
  bool shuffle = false;
  std::optional<std::uint64_t> shuffle_seed;
  std::optional<TimeOptions> time_options;
  bool fail_fast = false;
  bool force_run_in_process = false;
  bool exclude_must_fail = false;
  // SUITE_TOOL_TRANSCRIPT: a failed case's output ends with the transcript of its runs.
  bool tool_transcript = false;
  // SUITE_KEEP_FAILED_HOMES: a failed case's sandbox home outlives the run.
  bool keep_failed_homes = false;
};

// Help was asked for and has been written to standard output, or writing it failed.
struct HelpPrinted {
  std::error_code write_error;
};

// A rejected command line: the runner writes "error: " and the message.
struct OptionsError {
  std::string message;
};

// A malformed environment setting: no rejected command line but a failure of the runner,
// which writes the failure report for the thread "main" at `pos`, where it was read.
struct MalformedSetting {
  SourcePos pos;
  std::string message;
};

using ParseResult = std::variant<RunOptions, HelpPrinted, OptionsError, MalformedSetting>;

// Reads an environment variable: nothing when it is unset or not valid Unicode.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// What parsing reads and writes besides the arguments; tests give their own.
struct ParseContext {
  EnvironmentLookup get_env;
  // Receives the help text and the deprecation warning of --logfile, as
  // platform::write_stdout does. A failed write of the help text is handed back in
  // HelpPrinted; one of the warning is ignored.
  std::function<platform::Result<void>(std::string_view)> write_stdout;
};

// Scans the arguments (the first is the program path) and the settings read during
// parsing. The first rejection in the order of the checks comes back; parsing never ends
// the process.
ParseResult parse_options(const std::vector<std::string>& args, const ParseContext& context);

// The same with the process's own environment and standard output.
ParseResult parse_options(const std::vector<std::string>& args);

}  // namespace suite
