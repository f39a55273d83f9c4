// Output the suite cannot write: the runner reports the output error on standard error and
// ends with status 101, never by a signal, and before any case has left anything behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "machine_support.hpp"
#include "platform/dirs.hpp"
#include "platform/process.hpp"

namespace {

namespace fs = std::filesystem;

using machine::fresh_temp_directory;
using machine::kOutputError;

struct ShellRun {
  std::string out;
  std::string err;
  int exit_code = 0;
};

// Runs `script` with the suite executable as $0 and `arguments` after it, in a fresh
// temporary-files directory that `tmp` names.
ShellRun run_shell(const std::string& script, const std::vector<std::string>& arguments,
                   const fs::path& tmp) {
  platform::SpawnRequest request{.program = "/bin/sh",
                                 .arguments = {"-c", script, MACHINE_SUITE},
                                 .environment = {},
                                 .inherit_stdin = false};
  request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
  request.environment = {{"TMPDIR", tmp.string()},
                         {"SUITE_TEST_THREADS", "24"},
                         {"SUITE_TEST_NOCAPTURE", std::nullopt}};
  platform::Result<platform::Child> spawned = platform::Child::spawn(request);
  if (!spawned) throw std::system_error(spawned.error());
  platform::Child& child = spawned.value();
  auto output =
      child.communicate(std::nullopt, std::chrono::steady_clock::now() + std::chrono::seconds(100),
                        std::chrono::milliseconds(2000));
  if (output.timed_out) (void)child.kill();
  const platform::Result<platform::ExitStatus> status = child.wait();
  if (!status) throw std::system_error(status.error());
  return {std::move(output.out), std::move(output.err), status.value().code};
}

// The suite writes into a pipe whose reader has already gone, for certain: the reader
// closes its end, then lets the suite start through a named pipe. The shell reports the
// suite's exit status on standard error ("status=141" would be a death by SIGPIPE).
constexpr const char* kReaderGoneFirst = R"(
go="$TMPDIR/go" && mkfifo "$go" || exit 90
{ read -r _ < "$go"; "$0" "$@"; echo "status=$?" >&2; } | { exec 0<&-; echo > "$go"; }
rm -f "$go")";

// A reader that takes the first line and goes, as a user's pager or `head` does.
constexpr const char* kHeadOneLine = R"(
{ "$0" "$@"; echo "status=$?" >&2; } | head -n 1)";

struct OutputFault {
  const char* name;
  const char* script;
  std::vector<std::string> arguments;
  const char* expected_out;
};

class ReaderGone : public testing::TestWithParam<OutputFault> {};

TEST_P(ReaderGone, ReportsTheOutputErrorWithStatus101) {
  const fs::path tmp = fresh_temp_directory();
  const ShellRun run = run_shell(GetParam().script, GetParam().arguments, tmp);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, GetParam().expected_out);
  ASSERT_TRUE(run.err.starts_with(kOutputError)) << run.err;
  EXPECT_TRUE(run.err.ends_with("\nstatus=101\n")) << run.err;
  // One line of error, then the status line.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
  // Nothing is left behind where the sandbox homes are made.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(tmp))
    left.push_back(entry.path().string());
  EXPECT_EQ(left, std::vector<std::string>{});
  platform::remove_tree(tmp);
}

INSTANTIATE_TEST_SUITE_P(
    StandardOutput, ReaderGone,
    testing::Values(OutputFault{"list", kReaderGoneFirst, {"--list"}, ""},
                    OutputFault{"run", kReaderGoneFirst, {}, ""},
                    OutputFault{"run_terse", kReaderGoneFirst, {"--format", "terse"}, ""},
                    OutputFault{"head", kHeadOneLine, {}, "\n"}),
    [](const testing::TestParamInfo<OutputFault>& param_info) { return param_info.param.name; });

// A log file that cannot be created stops the run before its first report line: nothing
// but the deprecation warning reaches standard output.
TEST(LogFile, UncreatableStopsTheRunBeforeItStarts) {
  const fs::path tmp = fresh_temp_directory();
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--logfile", (tmp / "missing/dir/log.txt").string()},
        std::vector<std::string>{"--list", "--logfile", (tmp / "missing/dir/log.txt").string()},
        std::vector<std::string>{"--logfile", tmp.string()}}) {
    const ShellRun run = run_shell(R"("$0" "$@"; echo "status=$?" >&2)", arguments, tmp);
    EXPECT_EQ(run.out, "warning: `--logfile` is deprecated") << arguments.back();
    ASSERT_TRUE(run.err.starts_with(kOutputError)) << run.err;
    EXPECT_TRUE(run.err.ends_with("\nstatus=101\n")) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
  }
  EXPECT_EQ(fs::directory_iterator(tmp), fs::directory_iterator());
  platform::remove_tree(tmp);
}

}  // namespace
