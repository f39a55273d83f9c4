/*
 * Starts a suite executable in a controlled environment, collects its two streams and exit code,
 * and rewrites the captured report so that it can be compared byte for byte with an expected one.
 * The run's process id goes from SuiteRun into normalised(), whose placeholders TID, POS, PID and
 * T are partly the ones the expected-text builders write. Those builders take the case list and
 * its size from scenario_names(), so their counts and result lines agree with each other. Result
 * lines are sorted by the same whole-line order on both sides.
 */
#include "suite_process.hpp"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "platform/process.hpp"
#include "scenario_names.hpp"

namespace e2e {
namespace {

// Settings of the runner that would change what a default run prints.
constexpr const char* kRunnerVariables[] = {
    "SUITE_TEST_THREADS",      "SUITE_TEST_NOCAPTURE",    "SUITE_TEST_SHUFFLE",
    "SUITE_TEST_SHUFFLE_SEED", "SUITE_TEST_TIME_UNIT",    "SUITE_TEST_TIME_INTEGRATION",
    "SUITE_TEST_TIME_DOCTEST", "SUITE_UNSTABLE_OVERRIDE", "SUITE_MIN_STACK",
    "SUITE_BACKTRACE",         "SUITE_TOOL_TRANSCRIPT",   "SUITE_KEEP_FAILED_HOMES",
    "ZARN_SESSION_ID",
};

// A suite run that takes longer than this is stuck; the test fails instead of hanging.
constexpr auto kRunLimit = std::chrono::seconds(100);

std::string replaced(std::string text, const std::regex& pattern, const char* replacement) {
  return std::regex_replace(text, pattern, replacement);
}

}  // namespace

platform::SpawnRequest suite_request(const std::string& executable, const SuiteSettings& settings) {
  platform::SpawnRequest request;
  request.program = executable;
  request.arguments = settings.arguments;
  // The removals go in first, so that a value given by `settings` for the same variable comes
  // later in the list.
  for (const char* name : kRunnerVariables)
    request.environment.push_back({name, std::nullopt});
  if (!settings.test_threads.empty()) {
    request.environment.push_back({"SUITE_TEST_THREADS", settings.test_threads});
  }
  // Passed on even when empty, unlike the optional variables below, so the request names the
  // faults of this run in every case.
  request.environment.push_back({"ZARN_DOUBLE_FAULT", settings.faults});
  request.arguments = settings.arguments;
  auto set_when_given = [&](const char* name, const std::string& value) {
    if (!value.empty()) request.environment.push_back({name, value});
  };
  set_when_given("TMPDIR", settings.tmpdir);
  set_when_given("SUITE_MIN_STACK", settings.min_stack);
  set_when_given("ZARN_DOUBLE_PID_FILE", settings.pid_file);
  request.environment.insert(request.environment.end(), settings.environment.begin(),
                             settings.environment.end());
  return request;
}

SuiteRun run_suite_executable(const std::string& executable, const SuiteSettings& settings) {
  const platform::SpawnRequest request = suite_request(executable, settings);
  // Taken before the spawn, so both the run limit and wall_time include the time needed to start
  // the process.
  const auto start = std::chrono::steady_clock::now();
  platform::Result<platform::Child> spawned = platform::Child::spawn(request);
  if (!spawned)
    throw std::runtime_error("cannot start " + executable + ": " + spawned.error().message());
  platform::Child& child = spawned.value();
  platform::Child::Output output =
      child.communicate(std::nullopt, start + kRunLimit, std::chrono::milliseconds(2000));
  // Partial output is dropped here: the child is killed and waited for before the throw, so a
  // stuck run leaves no SuiteRun to compare.
  if (output.timed_out) {
    (void)child.kill();
    (void)child.wait();
    throw std::runtime_error(executable + " was still running after the limit");
  }
  const platform::Result<platform::ExitStatus> status = child.wait();
  SuiteRun run;
  run.pid = child.id();
  // -1 stands for a wait that failed, which leaves no exit code to report.
  run.exit_code = status ? status.value().code : -1;
  run.out = std::move(output.out);
  run.err = std::move(output.err);
  run.wall_time = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  return run;
}

std::string normalised(std::string_view output, std::uint32_t suite_pid) {
  static const std::regex kThreadId(R"((thread '[^']*') \(\d+\) panicked)");
  // Matches the literal "(TID)", so it works only on a line that kThreadId has already rewritten.
  // "thread 'main' (4242) panicked at a.cpp:10:5:" first gets "(TID)", then becomes "thread 'main'
  // (TID) panicked at POS:". Other threads keep their position, which tests compare.
  static const std::regex kMainPosition(R"((thread 'main' \(TID\) panicked at ).*:\d+:\d+:)");
  static const std::regex kRunTime(R"(; finished in \d+\.\d\ds)");
  const std::string pid_key = "\"pid\":" + std::to_string(suite_pid);
  // The word boundary keeps a longer number intact: with process id 12, "pid":123 is not touched.
  const std::regex pid(pid_key + "\\b");
  // Line by line, and only where a line carries what varies: reports can hold megabytes.
  std::string text;
  text.reserve(output.size());
  for (std::size_t at = 0; at < output.size();) {
    // A last line without a line feed ends at the end of the text; none is added to it below, so a
    // missing final line feed still shows in a comparison.
    const std::size_t end = std::min(output.find('\n', at), output.size());
    std::string line(output.substr(at, end - at));
    if (line.starts_with("thread '") && line.find(" panicked at ") != std::string::npos) {
      line = replaced(std::move(line), kThreadId, "$1 (TID) panicked");
      line = replaced(std::move(line), kMainPosition, "$1POS:");
    }
    if (line.starts_with("test result: "))
      line = replaced(std::move(line), kRunTime, "; finished in T");
    // A process id of 0, the default argument, turns this replacement off.
    if (suite_pid != 0 && line.find(pid_key) != std::string::npos) {
      line = replaced(std::move(line), pid, "\"pid\":PID");
    }
    text += line;
    if (end < output.size()) text += '\n';
    at = end + 1;
  }
  return text;
}

std::string with_result_lines_sorted(std::string_view report) {
  std::string text(report);
  const std::size_t run_line = text.find("\nrunning ");
  // Without a run line there is nothing to sort, and the text comes back unchanged.
  if (run_line == std::string::npos) return text;
  const std::size_t first = text.find('\n', run_line + 1) + 1;
  std::size_t end = first;
  std::vector<std::string> lines;
  // The blank line after the results ends the loop. Without it the summary would be taken in too,
  // as "test result: " also begins with "test ".
  while (text.compare(end, 5, "test ") == 0) {
    const std::size_t next = text.find('\n', end) + 1;
    lines.push_back(text.substr(end, next - end));
    end = next;
  }
  std::sort(lines.begin(), lines.end());
  std::string sorted;
  for (const std::string& line : lines)
    sorted += line;
  return text.replace(first, end - first, sorted);
}

FailureBlocks failure_blocks(std::string_view report) {
  FailureBlocks blocks;
  constexpr std::string_view kHeading = "\nfailures:\n";
  const std::size_t first = report.find(kHeading);
  const std::size_t second = report.rfind(kHeading);
  // Fewer than two headings means there is no list of names to read, as in a passing run. With
  // capture off both headings are present but no output lies between them, so names are filled and
  // outputs stays empty.
  if (first == std::string_view::npos || first == second) return blocks;

  for (std::size_t at = second + kHeading.size(); report.compare(at, 4, "    ") == 0;) {
    const std::size_t end = report.find('\n', at);
    blocks.names.emplace_back(report.substr(at + 4, end - at - 4));
    at = end + 1;
  }
  // Outputs: from each header to the next header, or to the blank line before the list.
  const auto header = [](std::string_view name) {
    return "---- " + std::string(name) + " stdout ----\n";
  };
  std::vector<std::pair<std::size_t, std::string>> starts;
  for (const std::string& name : blocks.names) {
    // The search starts at the first heading, so the same text earlier in the report is not taken
    // for a header.
    const std::size_t at = report.find(header(name), first);
    if (at != std::string_view::npos && at < second) starts.emplace_back(at, name);
  }
  // The list of names need not follow the order of the outputs; sorting by position restores the
  // printed order and makes each next entry the end of the one before.
  std::sort(starts.begin(), starts.end());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t begin = starts[i].first + header(starts[i].second).size();
    // Every output is followed by one added line feed; the last by the blank line too.
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1].first - 1 : second - 1;
    blocks.outputs.push_back({starts[i].second, std::string(report.substr(begin, end - begin))});
  }
  return blocks;
}

std::string first_difference(std::string_view actual, std::string_view expected) {
  if (actual == expected) return {};
  // The form with both ends stops at the shorter text. When one text is a prefix of the other, the
  // difference is reported at the shorter length.
  const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  const std::size_t at = static_cast<std::size_t>(a - actual.begin());
  // Up to 200 bytes before the difference are shown: at byte 1000 the excerpts start at 800 and
  // run to 1399 at most, at byte 150 they start at 0. The start never exceeds either length, so
  // both substr calls are in range.
  const std::size_t from = at < 200 ? 0 : at - 200;
  return "texts differ at byte " + std::to_string(at) + " (lengths " +
         std::to_string(actual.size()) + " and " + std::to_string(expected.size()) +
         ")\n--- actual from byte " + std::to_string(from) + ":\n" +
         std::string(actual.substr(from, 600)) + "\n--- expected from byte " +
         std::to_string(from) + ":\n" + std::string(expected.substr(from, 600));
}

std::string read_file(const std::filesystem::path& path) {
  // Binary mode keeps line ends as they are stored, which a byte comparison needs.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::vector<std::string>& scenario_names() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const std::vector<std::string> kNames(selftest::kScenarioNames.begin(),
                                               selftest::kScenarioNames.end());
  return kNames;
}

std::string run_line() {
  return "\nrunning " + std::to_string(scenario_names().size()) + " tests\n";
}

std::string failure_report(std::string_view scenario, int line, int column,
                           std::string_view message) {
  return "\nthread '" + std::string(scenario) + "' (TID) panicked at " +
         std::string(kScenarioSource) + ":" + std::to_string(line) + ":" + std::to_string(column) +
         ":\n" + std::string(message) + "\n";
}

std::string sorted_result_lines(const std::set<std::string>& failed) {
  std::vector<std::string> lines;
  for (const std::string& name : scenario_names()) {
    // Names in `failed` that are not scenarios have no effect, since only the scenario list is
    // walked.
    lines.push_back("test " + name + " ... " + (failed.contains(name) ? "FAILED" : "ok") + "\n");
  }
  // Sorts whole lines, as with_result_lines_sorted() does, so both sides get the same order.
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines)
    text += line;
  return text;
}

// `failed` must not exceed the number of scenarios: the subtraction is unsigned and would wrap
// around.
std::string summary(std::size_t failed) {
  return "test result: " + std::string(failed == 0 ? "ok" : "FAILED") + ". " +
         std::to_string(scenario_names().size() - failed) + " passed; " + std::to_string(failed) +
         " failed; 0 ignored; 0 measured; 0 filtered out; finished in T\n\n";
}

std::string all_passed_report() {
  return run_line() + sorted_result_lines({}) + "\n" + summary(0);
}

}  // namespace e2e
