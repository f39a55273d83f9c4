// Runs a suite executable as a user runs it and brings its output into a form that can be
// compared whole: only what varies from run to run is replaced.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"
#include "scenario_names.hpp"
#include "scratch_directory.hpp"

namespace e2e {

// The suite executables under test (paths fixed by the build).
inline constexpr const char* kSuiteWithDouble = E2E_SUITE_WITH_DOUBLE;
inline constexpr const char* kSuiteWithMissingTool = E2E_SUITE_WITH_MISSING_TOOL;
// The tool path that suite was built with, in a directory that does not exist.
inline constexpr const char* kMissingTool = E2E_MISSING_TOOL;
// A suite that drives a private copy of the test double, which the test puts in place
// before each run: the double can rename that copy away without disturbing other suites.
inline constexpr const char* kSuiteWithVanishingTool = E2E_SUITE_WITH_VANISHING_TOOL;
inline constexpr const char* kVanishingTool = E2E_VANISHING_TOOL;
inline constexpr const char* kDouble = E2E_DOUBLE;
// The scenario source as failure reports name it.
inline constexpr std::string_view kScenarioSource = E2E_SUITE_SOURCE;

struct SuiteRun {
  std::uint32_t pid = 0;  // perch fixtures carry it, and the tool's listings show it
  int exit_code = 0;
  std::string out;
  std::string err;
  std::chrono::milliseconds wall_time{0};
};

struct SuiteSettings {
  // ZARN_DOUBLE_FAULT for the test double: fault names separated by commas.
  std::string faults;
  // SUITE_TEST_THREADS as given; empty leaves it unset. By default every case at once.
  std::string test_threads = std::to_string(selftest::kScenarioNames.size());
  // Each set when not empty: TMPDIR, SUITE_MIN_STACK, and ZARN_DOUBLE_PID_FILE (the file
  // to which every process of the double appends its id).
  std::string tmpdir = {};
  std::string min_stack = {};
  std::string pid_file = {};
  // Arguments of the suite (such as a name filter).
  std::vector<std::string> arguments = {};
  // Further variables, set after all of the above (such as runner settings a test gives).
  std::vector<platform::EnvChange> environment = {};
};

// How `executable` is started with the settings' arguments: the runner's own settings are
// removed from the environment, so the run is the default one, apart from `settings`.
platform::SpawnRequest suite_request(const std::string& executable, const SuiteSettings& settings);

// Runs `executable` as suite_request() starts it, to its end.
SuiteRun run_suite_executable(const std::string& executable, const SuiteSettings& settings);

// Replaces thread identifiers with "TID", the run's time with "T", the source position in
// a report of the coordinating thread (a runner position) with "POS", and the suite's
// process identifier in a perch description with "PID".
std::string normalised(std::string_view output, std::uint32_t suite_pid = 0);

// For a concurrent run, whose result lines come in completion order: the same report
// with its result lines sorted.
std::string with_result_lines_sorted(std::string_view report);

// The failures block of a report.
struct FailureBlocks {
  struct Output {
    std::string name;
    std::string text;  // the failed case's captured output
  };
  std::vector<Output> outputs;     // in the order printed (the order the cases finished)
  std::vector<std::string> names;  // the list under the second heading, as printed
};
FailureBlocks failure_blocks(std::string_view report);

// The line the first failure report of a process ends with.
inline constexpr std::string_view kBacktraceNote =
    "note: run with `SUITE_BACKTRACE=1` environment variable to display a backtrace\n";

// Where two texts first differ, with a little context: a readable diagnostic even for
// reports of many megabytes. Empty when they are equal.
std::string first_difference(std::string_view actual, std::string_view expected);

// The whole content of a file; empty when there is none.
std::string read_file(const std::filesystem::path& path);

using selftest::ScratchDirectory;

// The scenario names in the case table's order (selftest/scenario_names.hpp).
const std::vector<std::string>& scenario_names();

// The first line of a run of every scenario: "\nrunning N tests\n".
std::string run_line();

// The failure report a scenario's failed check leaves (normalised, without the note).
std::string failure_report(std::string_view scenario, int line, int column,
                           std::string_view message);

// The result lines of a run of all scenarios in which `failed` failed, sorted.
std::string sorted_result_lines(const std::set<std::string>& failed);
// The summary line of such a run (normalised), with its line feeds.
std::string summary(std::size_t failed);

// The whole report of a run in which all scenarios pass, result lines sorted.
std::string all_passed_report();

}  // namespace e2e
