// Every way a run can end early: a signal, fail-fast with cases still running, an output
// error on any report write, help that cannot be written, a standard output closed from
// the start. Each ends with the documented status, and leaves nothing behind: no sandbox
// home in $TMPDIR, no tool process alive.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "machine_support.hpp"
#include "platform/dirs.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Where the suite's standard output goes.
enum class Stdout {
  file,               // a file, read back afterwards
  full_device,        // /dev/full: every write fails
  closed,             // closed when the suite starts
  reader_gone_at_50s  // a pipe nobody reads, closed 50 s into the run
};

struct ExitPath {
  const char* name;
  const char* faults;        // ZARN_DOUBLE_FAULT of the test double
  const char* test_threads;  // SUITE_TEST_THREADS
  std::vector<std::string> arguments = {};
  Stdout stdout_kind = Stdout::file;
  int signal = 0;  // sent one second into the run, when not 0
  // The shell line that starts the suite ($0, with the arguments after it).
  const char* script = R"(exec "$0" "$@")";
  // Either a death by this signal, or an exit with this status.
  int expected_signal = 0;
  int expected_exit = 101;
  bool output_error = false;  // standard error is exactly the one io error line
};

std::ostream& operator<<(std::ostream& out, const ExitPath& c) {
  return out << c.name;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Finished {
  int wait_status = 0;
  std::string err;
};

// Starts the suite through /bin/sh -c with a private TMPDIR, its standard error into a
// file of `work`, and waits for it (for at most three minutes, after which it is killed).
Finished run(const ExitPath& c, const fs::path& tmp, const fs::path& work) {
  // From the work directory, where a relative log file name lands.
  const std::string script = std::string("cd \"$WORK\" || exit 90; ") + c.script;
  std::vector<std::string> argv = {"/bin/sh", "-c", script, MACHINE_SUITE_WITH_DOUBLE};
  argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
  std::vector<std::string> env = {"TMPDIR=" + tmp.string(), "WORK=" + work.string(),
                                  std::string("ZARN_DOUBLE_FAULT=") + c.faults,
                                  std::string("SUITE_TEST_THREADS=") + c.test_threads,
                                  "SUITE_UNSTABLE_OVERRIDE=1"};
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    if (!entry.starts_with("TMPDIR=") && !entry.starts_with("SUITE_") &&
        !entry.starts_with("ZARN_DOUBLE_FAULT=") && !entry.starts_with("WORK="))
      env.emplace_back(entry);
  }
  std::vector<char*> raw_argv, raw_env;
  for (std::string& a : argv)
    raw_argv.push_back(a.data());
  raw_argv.push_back(nullptr);
  for (std::string& e : env)
    raw_env.push_back(e.data());
  raw_env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out_path = (work / "out").string(), err_path = (work / "err").string();
  int pipe_ends[2] = {-1, -1};
  switch (c.stdout_kind) {
    case Stdout::file:
      posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT, 0600);
      break;
    case Stdout::full_device:
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
      break;
    case Stdout::closed:
      posix_spawn_file_actions_addclose(&actions, 1);
      break;
    case Stdout::reader_gone_at_50s:
      if (::pipe2(pipe_ends, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::system_category());
      posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
      break;
  }
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT, 0600);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, "/bin/sh", &actions, nullptr, raw_argv.data(), raw_env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (pipe_ends[1] >= 0) ::close(pipe_ends[1]);
  if (spawned != 0) throw std::system_error(spawned, std::system_category());

  const auto started = std::chrono::steady_clock::now();
  bool signalled = false;
  Finished finished;
  for (;;) {
    const pid_t done = ::waitpid(pid, &finished.wait_status, WNOHANG);
    if (done == pid) break;
    const auto elapsed = std::chrono::steady_clock::now() - started;
    if (c.signal != 0 && !signalled && elapsed >= 1s) {
      ::kill(pid, c.signal);
      signalled = true;
    }
    if (pipe_ends[0] >= 0 && elapsed >= 50s) {
      ::close(pipe_ends[0]);
      pipe_ends[0] = -1;
    }
    if (elapsed >= 3min) ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(20ms);
  }
  if (pipe_ends[0] >= 0) ::close(pipe_ends[0]);
  finished.err = read_file(err_path);
  return finished;
}

class ExitPaths : public testing::TestWithParam<ExitPath> {};

TEST_P(ExitPaths, EndWithTheDocumentedStatusAndLeaveNothingBehind) {
  const ExitPath& c = GetParam();
  const fs::path tmp = machine::fresh_temp_directory();
  const fs::path work = machine::fresh_temp_directory();
  const Finished finished = run(c, tmp, work);

  if (c.expected_signal != 0) {
    ASSERT_TRUE(WIFSIGNALED(finished.wait_status)) << finished.wait_status << finished.err;
    EXPECT_EQ(WTERMSIG(finished.wait_status), c.expected_signal);
  } else {
    ASSERT_TRUE(WIFEXITED(finished.wait_status)) << finished.wait_status << finished.err;
    EXPECT_EQ(WEXITSTATUS(finished.wait_status), c.expected_exit) << finished.err;
  }
  if (c.output_error) {
    EXPECT_TRUE(finished.err.starts_with(machine::kOutputError)) << finished.err;
    EXPECT_EQ(std::count(finished.err.begin(), finished.err.end(), '\n'), 1) << finished.err;
  } else {
    EXPECT_EQ(finished.err, "");
  }
  EXPECT_EQ(machine::entries(tmp), std::vector<std::string>{});
  EXPECT_EQ(machine::processes_started_under(tmp), std::vector<std::string>{});
  if (c.stdout_kind == Stdout::closed) {
    // The log file never stood in for the closed standard output.
    EXPECT_EQ(read_file(work / "x.log"), "");
  }
  platform::remove_tree(tmp);
  platform::remove_tree(work);
}

// A JSON run whose output may grow to one 512-byte block: the suite line fits, and a
// case-started event of the first batch is the write that fails.
constexpr const char* kOneBlockOfOutput = R"(trap '' XFSZ; ulimit -f 1; exec "$0" "$@")";
const std::vector<std::string> kJson = {"-Z", "unstable-options", "--format", "json"};
const std::vector<std::string> kFailFast = {"-Z", "unstable-options", "--fail-fast"};

INSTANTIATE_TEST_SUITE_P(Machine, ExitPaths,
                         testing::Values(ExitPath{.name = "interrupt",
                                                  .faults = "setup_slow",
                                                  .test_threads = "24",
                                                  .signal = SIGINT,
                                                  .expected_signal = SIGINT},
                                         ExitPath{.name = "terminate",
                                                  .faults = "setup_slow",
                                                  .test_threads = "24",
                                                  .signal = SIGTERM,
                                                  .expected_signal = SIGTERM},
                                         ExitPath{.name = "hang_up",
                                                  .faults = "setup_slow",
                                                  .test_threads = "24",
                                                  .signal = SIGHUP,
                                                  .expected_signal = SIGHUP},
                                         ExitPath{.name = "fail_fast_several_workers",
                                                  .faults = "setup_late_exit_1",
                                                  .test_threads = "4",
                                                  .arguments = kFailFast},
                                         ExitPath{.name = "json_started_event",
                                                  .faults = "setup_slow",
                                                  .test_threads = "24",
                                                  .arguments = kJson,
                                                  .script = kOneBlockOfOutput,
                                                  .output_error = true},
                                         ExitPath{.name = "long_running_warning",
                                                  .faults = "setup_slow",
                                                  .test_threads = "24",
                                                  .stdout_kind = Stdout::reader_gone_at_50s,
                                                  .output_error = true},
                                         ExitPath{.name = "help_to_full_device",
                                                  .faults = "",
                                                  .test_threads = "24",
                                                  .arguments = {"--help"},
                                                  .stdout_kind = Stdout::full_device,
                                                  .output_error = true},
                                         ExitPath{.name = "stdout_closed_with_logfile",
                                                  .faults = "",
                                                  .test_threads = "24",
                                                  .arguments = {"--logfile", "x.log"},
                                                  .stdout_kind = Stdout::closed,
                                                  .output_error = true}),
                         [](const testing::TestParamInfo<ExitPath>& param_info) {
                           return param_info.param.name;
                         });

// Descriptors run short with every case at once: cases fail for want of them (how many
// depends on how they happen to start), but every sandbox home goes, at the latest at the
// end, and none is left to be named on standard error. At 24 the removals themselves run
// short, and only the final one takes their homes.
TEST(DescriptorsRunningShort, LeaveNoSandboxHome) {
  for (const char* script :
       {R"(ulimit -n 64; exec "$0" "$@")", R"(ulimit -n 24; exec "$0" "$@")"}) {
    SCOPED_TRACE(script);
    const ExitPath c{.name = "descriptors", .faults = "", .test_threads = "24", .script = script};
    const fs::path tmp = machine::fresh_temp_directory();
    const fs::path work = machine::fresh_temp_directory();
    const Finished finished = run(c, tmp, work);

    ASSERT_TRUE(WIFEXITED(finished.wait_status)) << finished.wait_status << finished.err;
    const int status = WEXITSTATUS(finished.wait_status);
    EXPECT_TRUE(status == 0 || status == 101) << status;
    EXPECT_EQ(finished.err, "");
    EXPECT_EQ(machine::entries(tmp), std::vector<std::string>{});
    EXPECT_EQ(machine::processes_started_under(tmp), std::vector<std::string>{});
    platform::remove_tree(tmp);
    platform::remove_tree(work);
  }
}

}  // namespace
