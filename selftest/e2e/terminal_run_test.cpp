// The suite with a terminal as its standard output, as a user at a console runs it: the
// automatic colour rule, capture and the terminal's description can only be judged there.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/dirs.hpp"
#include "platform/process.hpp"
#include "suite_process.hpp"

namespace e2e {
namespace {

// The project's wrapper that runs a program in a pseudo-terminal of its own.
constexpr const char* kRunInTerminal = E2E_RUN_IN_TERMINAL;

// Where the suite's standard output or standard error goes instead of the terminal.
enum class Redirect { none, stdout_to_file, stderr_to_file };

// What a run in a terminal showed: on the terminal, and in the file a stream went to.
struct TerminalShown {
  std::string terminal;
  std::string file;
};

// Runs the suite with the double in a pseudo-terminal of its own (standard output and
// standard error the terminal, unless `redirect` sends one to a file), with `native_setup`
// failing its exit status check, and answers what the terminal received, with the
// terminal's line ends made "\n", and what the file received.
TerminalShown run_in_terminal(const std::vector<std::string>& arguments, Redirect redirect,
                              const std::vector<platform::EnvChange>& environment) {
  const ScratchDirectory scratch("terminal-run-");
  const std::filesystem::path file = scratch.path() / "redirected";
  platform::SpawnRequest request =
      suite_request(kSuiteWithDouble, {.faults = "setup_exit_1", .test_threads = "1"});
  request.arguments = {kRunInTerminal, "/bin/sh", "-c"};
  request.arguments.emplace_back(redirect == Redirect::stdout_to_file   ? R"(exec "$0" "$@" >"$F")"
                                 : redirect == Redirect::stderr_to_file ? R"(exec "$0" "$@" 2>"$F")"
                                                                        : R"(exec "$0" "$@")");
  request.arguments.emplace_back(kSuiteWithDouble);
  request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
  request.program = "/bin/sh";
  request.environment.push_back({"F", file.string()});
  // A terminal that no description database holds, in a window that brings its own
  // description: colour, when on, shows as fixed escape sequences.
  request.environment.push_back({"TERM", "suite-no-such-terminal"});
  request.environment.push_back({"MSYSCON", "mintty.exe"});
  request.environment.insert(request.environment.end(), environment.begin(), environment.end());
  platform::Result<platform::Child> spawned = platform::Child::spawn(request);
  if (!spawned) throw std::runtime_error("cannot start the terminal: " + spawned.error().message());
  platform::Child& child = spawned.value();
  platform::Child::Output output =
      child.communicate(std::nullopt, std::chrono::steady_clock::now() + std::chrono::seconds(100),
                        std::chrono::milliseconds(2000));
  // Ending the wrapper closes the terminal, which hangs up on the suite.
  if (output.timed_out) (void)child.kill();
  const platform::Result<platform::ExitStatus> status = child.wait();
  EXPECT_FALSE(output.timed_out);
  EXPECT_TRUE(status && status.value().code == 101)
      << (status ? "exit code " + std::to_string(status.value().code) : status.error().message());
  EXPECT_EQ(output.err, "");
  // The terminal writes each line feed as a carriage return and a line feed.
  std::string text;
  for (std::size_t at = 0; at < output.out.size(); ++at) {
    if (output.out.compare(at, 2, "\r\n") != 0) text += output.out[at];
  }
  return {normalised(text), normalised(read_file(file))};
}

// A compiled terminal description (the legacy format) with eight colours and `setaf`,
// `setab` and `sgr0` strings of its own, so that a report written through it is told
// apart from one written through any other description.
std::string own_description(const std::string& name) {
  constexpr int kColoursIndex = 13, kNumbers = 14;
  constexpr int kSgr0 = 39, kSetaf = 359, kSetab = 360, kStrings = 361;
  const std::pair<int, std::string> strings[] = {
      {kSgr0, "</fg>"}, {kSetaf, "<fg %p1%d>"}, {kSetab, "<bg %p1%d>"}};
  std::string table;
  std::vector<int> offsets(kStrings, -1);
  for (const auto& [index, value] : strings) {
    offsets[static_cast<std::size_t>(index)] = static_cast<int>(table.size());
    table += value;
    table += '\0';
  }
  std::string bytes;
  const auto put = [&bytes](int value) {
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>((value >> 8) & 0xFF);
  };
  const int names_size = static_cast<int>(name.size()) + 1;
  for (const int value : {0432, names_size, 0, kNumbers, kStrings, static_cast<int>(table.size())})
    put(value);
  bytes += name;
  bytes += '\0';
  if (names_size % 2 != 0) bytes += '\0';  // numbers start at an even offset
  for (int i = 0; i < kNumbers; ++i)
    put(i == kColoursIndex ? 8 : -1);
  for (const int offset : offsets)
    put(offset);
  return bytes + table;
}

// A run whose TERMINFO holds the terminal's own description: colour comes from it.
TerminalShown run_with_own_description(const std::vector<std::string>& arguments) {
  const ScratchDirectory database("terminfo-");
  const std::string term = "suite-own-terminal";
  std::filesystem::create_directories(database.path() / "s");
  std::ofstream(database.path() / "s" / term, std::ios::binary) << own_description(term);
  return run_in_terminal(arguments, Redirect::none,
                         {{"TERM", term}, {"TERMINFO", database.path().string()}});
}

const std::string kSetupFailure =
    failure_report("native_setup", 172, 5,
                   "assertion `left == right` failed: setup should exit 0\n  left: 1\n right: 0") +
    std::string(kBacktraceNote);
// One scenario runs, every other is filtered out.
const std::string kSummaryTail = ". 0 passed; 1 failed; 0 ignored; 0 measured; " +
                                 std::to_string(scenario_names().size() - 1) +
                                 " filtered out; finished in T\n\n";

enum class Description { mintty, own_in_terminfo };

struct TerminalRun {
  std::string name;
  std::vector<std::string> arguments;
  std::string expected;
  Redirect redirect = Redirect::none;
  std::string expected_in_file = "";
  Description description = Description::mintty;
};

std::ostream& operator<<(std::ostream& out, const TerminalRun& c) {
  return out << c.name;
}

class TerminalRunTest : public testing::TestWithParam<TerminalRun> {};

TEST_P(TerminalRunTest, ShowsTheReport) {
  const TerminalRun& c = GetParam();
  const TerminalShown shown = c.description == Description::own_in_terminfo
                                  ? run_with_own_description(c.arguments)
                                  : run_in_terminal(c.arguments, c.redirect, {});
  EXPECT_EQ(shown.terminal, c.expected) << first_difference(shown.terminal, c.expected);
  EXPECT_EQ(shown.file, c.expected_in_file) << first_difference(shown.file, c.expected_in_file);
}

const std::string kCapturedFailure = "\nfailures:\n\n---- native_setup stdout ----\n" +
                                     kSetupFailure + "\n\nfailures:\n    native_setup\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalRunTest,
    testing::Values(
        // Capture on: the words are coloured, and the failure report waits in the
        // failures block.
        TerminalRun{"Capture",
                    {"--exact", "native_setup"},
                    "\nrunning 1 test\ntest native_setup ... \x1b[31mFAILED\x1b[0m\n" +
                        kCapturedFailure + "\ntest result: \x1b[31mFAILED\x1b[0m" + kSummaryTail},
        // Capture off: no colour on the same terminal, and the failure report is
        // written while the case runs, between its name and its result word.
        TerminalRun{"NoCapture",
                    {"--exact", "native_setup", "--nocapture"},
                    "\nrunning 1 test\ntest native_setup ... " + kSetupFailure +
                        "FAILED\n"
                        "\nfailures:\n\nfailures:\n    native_setup\n"
                        "\ntest result: FAILED" +
                        kSummaryTail},
        // The automatic choice follows standard output alone: a report sent to a file
        // from a terminal has no colour, one on the terminal has it with standard error
        // sent elsewhere.
        TerminalRun{"StdoutToAFile",
                    {"--exact", "native_setup"},
                    "",
                    Redirect::stdout_to_file,
                    "\nrunning 1 test\ntest native_setup ... FAILED\n" + kCapturedFailure +
                        "\ntest result: FAILED" + kSummaryTail},
        TerminalRun{"StderrToAFile",
                    {"--exact", "native_setup"},
                    "\nrunning 1 test\ntest native_setup ... \x1b[31mFAILED\x1b[0m\n" +
                        kCapturedFailure + "\ntest result: \x1b[31mFAILED\x1b[0m" + kSummaryTail,
                    Redirect::stderr_to_file},
        // The description TERMINFO holds is the one written through, before the window's.
        TerminalRun{"DescriptionFromTerminfo",
                    {"--exact", "native_setup"},
                    "\nrunning 1 test\ntest native_setup ... <fg 1>FAILED</fg>\n" +
                        kCapturedFailure + "\ntest result: <fg 1>FAILED</fg>" + kSummaryTail,
                    Redirect::none,
                    "",
                    Description::own_in_terminfo}),
    [](const testing::TestParamInfo<TerminalRun>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace e2e
