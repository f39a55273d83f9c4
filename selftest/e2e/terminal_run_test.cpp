// The suite with a terminal as its standard output, as a user at a console runs it: the
// automatic colour rule and capture can only be judged there.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "suite_process.hpp"

namespace e2e {
namespace {

// The project's wrapper that runs a program in a pseudo-terminal of its own.
constexpr const char* kRunInTerminal = E2E_RUN_IN_TERMINAL;

// Runs the suite with the double in a pseudo-terminal of its own (standard output and
// standard error both the terminal), with `native_setup` failing its exit status check,
// and answers what the terminal received, with the terminal's line ends made "\n".
std::string run_in_terminal(const std::vector<std::string>& arguments) {
  platform::SpawnRequest request =
      suite_request(kSuiteWithDouble, {.faults = "setup_exit_1", .test_threads = "1"});
  request.arguments = {kRunInTerminal, kSuiteWithDouble};
  request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
  request.program = "/bin/sh";
  // A terminal that no description database holds, in a window that brings its own
  // description: colour, when on, shows as fixed escape sequences.
  request.environment.push_back({"TERM", "suite-no-such-terminal"});
  request.environment.push_back({"MSYSCON", "mintty.exe"});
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
  return normalised(text);
}

const std::string kSetupFailure =
    failure_report("native_setup", 172, 5,
                   "assertion `left == right` failed: setup should exit 0\n  left: 1\n right: 0") +
    std::string(kBacktraceNote);
// One scenario runs, every other is filtered out.
const std::string kSummaryTail = ". 0 passed; 1 failed; 0 ignored; 0 measured; " +
                                 std::to_string(scenario_names().size() - 1) +
                                 " filtered out; finished in T\n\n";

struct TerminalRun {
  std::string name;
  std::vector<std::string> arguments;
  std::string expected;
};

std::ostream& operator<<(std::ostream& out, const TerminalRun& c) {
  return out << c.name;
}

class TerminalRunTest : public testing::TestWithParam<TerminalRun> {};

TEST_P(TerminalRunTest, ShowsTheReport) {
  const std::string shown = run_in_terminal(GetParam().arguments);
  EXPECT_EQ(shown, GetParam().expected) << first_difference(shown, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalRunTest,
    testing::Values(
        // Capture on: the words are coloured, and the failure report waits in the
        // failures block.
        TerminalRun{"Capture",
                    {"--exact", "native_setup"},
                    "\nrunning 1 test\ntest native_setup ... \x1b[31mFAILED\x1b[0m\n"
                    "\nfailures:\n\n---- native_setup stdout ----\n" +
                        kSetupFailure +
                        "\n\nfailures:\n    native_setup\n"
                        "\ntest result: \x1b[31mFAILED\x1b[0m" +
                        kSummaryTail},
        // Capture off: no colour on the same terminal, and the failure report is
        // written while the case runs, between its name and its result word.
        TerminalRun{"NoCapture",
                    {"--exact", "native_setup", "--nocapture"},
                    "\nrunning 1 test\ntest native_setup ... " + kSetupFailure +
                        "FAILED\n"
                        "\nfailures:\n\nfailures:\n    native_setup\n"
                        "\ntest result: FAILED" +
                        kSummaryTail}),
    [](const testing::TestParamInfo<TerminalRun>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace e2e
