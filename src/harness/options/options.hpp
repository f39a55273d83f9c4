// The settings of one process, read from the command line and the environment.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "harness/cases/evidence.hpp"
#include "harness/cases/report_choices.hpp"
#include "harness/options/rejection.hpp"

namespace suite {

enum class IgnoredMode { skip_ignored, include_ignored, only_ignored };
enum class ColorChoice { auto_detect, always, never };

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
  // What a failed case leaves besides its report: SUITE_TOOL_TRANSCRIPT (its output ends
  // with the record of what it ran) and SUITE_KEEP_FAILED_HOMES (its own directories
  // outlive the run).
  EvidenceSettings evidence;
  // Written to standard output before any report text, each without a line feed: the
  // first report text follows on the same line.
  std::vector<std::string> warnings;
};

// Help was asked for: the text for standard output.
struct HelpRequested {
  std::string text;
};

using ParseResult = std::variant<RunOptions, HelpRequested, Rejection>;

// Reads an environment variable: nothing when it is unset or not valid Unicode.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// What the settings are read from besides the arguments; tests give their own. Only the
// environment is read while parsing; the two queries serve the settings read when a run
// starts (run_settings.hpp).
struct ParseContext {
  EnvironmentLookup get_env;
  // The number of logical processors, 0 when unknown.
  std::function<unsigned()> logical_processors = {};
  // The user's profile directory as the system reports it, if any.
  std::function<std::optional<std::filesystem::path>()> user_profile_directory = {};
};

// The environment and queries of this process.
const ParseContext& process_context();

// Scans the arguments (the first is the program path) and the settings read during
// parsing. The first rejection in the order of the checks comes back; parsing writes
// nothing and never ends the process.
ParseResult parse_options(const std::vector<std::string>& args, const ParseContext& context);

}  // namespace suite
