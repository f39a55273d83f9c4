// Tools that fight the suite: each hostile behaviour of the double must end in the report
// a user expects, with nothing of the tool left running and no sandbox home left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.hpp"
#include "suite_process.hpp"

namespace e2e {
namespace {

struct HostileCase {
  std::string name;  // names the test
  std::string faults;
  std::string scenario;  // the one scenario run; empty runs all
  int exit_code = 0;
  std::string failure;  // the failure report expected in the output; empty when all pass
};

std::ostream& operator<<(std::ostream& out, const HostileCase& c) {
  return out << c.name;
}

std::vector<HostileCase> hostile_cases() {
  return {
      // A poller that lets go of its pipes and lives on meets the background limit.
      {"PollerClosingItsPipes", "poll_closes_pipes", "native_spool_fallback", 101,
       failure_report("native_spool_fallback", 643, 10,
                      "failed to wait for poll spool: still running after 30 s, so it was "
                      "ended")},
      // A run to completion that never ends meets the run limit at its own position.
      {"RunThatNeverEnds", "never_exits", "native_spool_fallback", 101,
       failure_report("native_spool_fallback", 615, 10,
                      "setup spooltest failed: still running after 60 s, so it was ended")},
      // Standard error is read while the deferred poller waits, so it never blocks on it.
      {"PollerFloodingStandardError", "poll_floods_stderr", "deferred_send_does_not_wake_idle_poll",
       0, ""},
      // A tool signalling its process group reaches only its own processes.
      {"ToolSignallingItsGroup", "signal_own_group", "", 0, ""},
      // What a run leaves behind is ended with the run.
      {"ToolLeavingAProcessBehind", "leave_process_behind", "", 0, ""},
      // A daemon that left the tool's session ends with its case, before its home is
      // removed, which it would otherwise make again.
      {"DaemonOnSetup", "daemon_on_setup", "", 0, ""},
      {"DaemonOnSend", "daemon_on_send", "", 0, ""},
      {"DaemonOnPoll", "daemon_on_poll", "", 0, ""},
  };
}

// Alive and not merely waiting to be collected by whoever inherited it.
bool running(pid_t pid) {
  if (::kill(pid, 0) != 0) return errno == EPERM;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t state = line.rfind(')');
  return state != std::string::npos && line.size() > state + 2 && line[state + 2] != 'Z';
}

std::vector<pid_t> recorded_pids(const std::filesystem::path& file) {
  std::vector<pid_t> pids;
  std::ifstream in(file);
  for (pid_t pid; in >> pid;)
    pids.push_back(pid);
  return pids;
}

// The running processes whose working directory is `directory` or lies under it: a
// daemon that cleared its environment is still found so.
std::vector<pid_t> processes_working_in(const std::filesystem::path& directory) {
  std::vector<pid_t> found;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code unreadable;  // another user's
    const std::string cwd = std::filesystem::read_symlink(it->path() / "cwd", unreadable).string();
    const pid_t pid = std::stoi(name);
    if ((cwd == directory.string() || cwd.starts_with(directory.string() + "/")) && running(pid))
      found.push_back(pid);
  }
  return found;
}

std::vector<std::string> sandbox_homes(const std::filesystem::path& tmpdir) {
  std::vector<std::string> homes;
  for (const auto& entry : std::filesystem::directory_iterator(tmpdir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("zarn-home-")) homes.push_back(name);
  }
  return homes;
}

// A private temporary directory for one suite run, with the file of the double's pids.
class PrivateTmpdir {
 public:
  explicit PrivateTmpdir(const std::string& name)
      : path_(std::filesystem::temp_directory_path() /
              ("hostile-" + name + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_ / "tmp");
  }
  PrivateTmpdir(const PrivateTmpdir&) = delete;
  PrivateTmpdir& operator=(const PrivateTmpdir&) = delete;
  ~PrivateTmpdir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::filesystem::path tmp() const { return path_ / "tmp"; }
  std::filesystem::path pid_file() const { return path_ / "pids"; }

 private:
  std::filesystem::path path_;
};

class HostileTool : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileTool, ReportsExactlyAndLeavesNothingBehind) {
  const HostileCase& c = GetParam();
  const PrivateTmpdir dir(c.name);
  SuiteSettings settings{
      .faults = c.faults, .tmpdir = dir.tmp().string(), .pid_file = dir.pid_file().string()};
  if (!c.scenario.empty()) settings.arguments = {c.scenario};
  const SuiteRun run = run_suite_executable(kSuiteWithDouble, settings);

  EXPECT_EQ(run.exit_code, c.exit_code) << run.out;
  const std::string report = normalised(run.out, run.pid);
  if (c.failure.empty()) {
    EXPECT_NE(report.find("\ntest result: ok."), std::string::npos) << report;
  } else {
    EXPECT_NE(report.find(c.failure), std::string::npos) << report;
  }
  EXPECT_EQ(sandbox_homes(dir.tmp()), std::vector<std::string>{});
  const std::vector<pid_t> pids = recorded_pids(dir.pid_file());
  EXPECT_FALSE(pids.empty()) << "the double recorded no process";
  for (const pid_t pid : pids) {
    EXPECT_FALSE(running(pid)) << "process " << pid << " of the tool outlived the suite";
    ::kill(pid, SIGKILL);  // whatever the outcome, nothing stays behind the test
  }
}

INSTANTIATE_TEST_SUITE_P(Behaviours, HostileTool, testing::ValuesIn(hostile_cases()),
                         [](const testing::TestParamInfo<HostileCase>& param) {
                           return param.param.name;
                         });

// A failed case's kept home is no reason to spare a daemon the tool left in it: ended with
// its case all the same, it writes nothing more into the home the developer looks at. Both
// kinds: one found as the tool's descendant, and one found only by its working directory.
TEST(KeptHome, TheDaemonLeftInItIsEndedWithItsCase) {
  for (const char* daemon : {"daemon_on_setup", "bare_daemon_on_setup"}) {
    const PrivateTmpdir dir(std::string("kept-") + daemon);
    const SuiteRun run =
        run_suite_executable(kSuiteWithDouble, {.faults = std::string("setup_exit_1,") + daemon,
                                                .tmpdir = dir.tmp().string(),
                                                .pid_file = dir.pid_file().string(),
                                                .arguments = {"--exact", "native_setup"},
                                                .environment = {{"SUITE_KEEP_FAILED_HOMES", "1"}}});
    EXPECT_EQ(run.exit_code, 101) << run.out;
    const std::vector<pid_t> working_there = processes_working_in(dir.tmp());
    EXPECT_EQ(working_there, std::vector<pid_t>{}) << daemon;
    std::vector<pid_t> pids = recorded_pids(dir.pid_file());
    pids.insert(pids.end(), working_there.begin(), working_there.end());
    for (const pid_t pid : pids) {
      EXPECT_FALSE(running(pid)) << daemon << ": process " << pid << " outlived its case";
      ::kill(pid, SIGKILL);  // whatever the outcome, nothing stays behind the test
    }
    const std::vector<std::string> kept = sandbox_homes(dir.tmp());
    ASSERT_EQ(kept.size(), 1u) << daemon << ": " << run.err;
    EXPECT_EQ(run.err, "note: kept the sandbox home of native_setup: " +
                           (dir.tmp() / kept.front()).string() + "\n");
  }
}

#ifdef __linux__
// Every run of the tool sleeps for ever here, so when the suite is killed outright only
// the parent-death signal of each run can end the tools the suite started.
TEST(SuiteKilledOutright, TheToolsItStartedDieWithIt) {
  using namespace std::chrono_literals;
  const PrivateTmpdir dir("killed");
  const SuiteSettings settings{
      .faults = "never_exits", .tmpdir = dir.tmp().string(), .pid_file = dir.pid_file().string()};
  platform::Result<platform::Child> suite =
      platform::Child::spawn(suite_request(kSuiteWithDouble, settings));
  ASSERT_TRUE(suite) << suite.error().message();

  // Let the scenarios start their tools: at least one runs before the suite is killed.
  const auto started_by = std::chrono::steady_clock::now() + 20s;
  std::vector<pid_t> pids;
  while ((pids = recorded_pids(dir.pid_file())).empty() &&
         std::chrono::steady_clock::now() < started_by) {
    std::this_thread::sleep_for(20ms);
  }
  std::this_thread::sleep_for(1s);
  ASSERT_FALSE(pids.empty()) << "the suite started no tool";
  ASSERT_TRUE(running(pids.front()));
  ::kill(static_cast<pid_t>(suite.value().id()), SIGKILL);
  (void)suite.value().wait();

  // The tools are all the double's processes, and all of them were started by the suite.
  pids = recorded_pids(dir.pid_file());
  std::vector<pid_t> left;
  const auto gone_by = std::chrono::steady_clock::now() + 5s;
  for (;;) {
    left.clear();
    std::copy_if(pids.begin(), pids.end(), std::back_inserter(left), running);
    if (left.empty() || std::chrono::steady_clock::now() >= gone_by) break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(left, std::vector<pid_t>{}) << "of the tools " << testing::PrintToString(pids);
  for (const pid_t pid : pids)
    ::kill(pid, SIGKILL);  // whatever the outcome, nothing stays behind the test
}
#endif

// A descriptor the suite inherited without close-on-exec, as a shell's `exec 7>file`
// leaves it, never reaches a tool: every run of this double would exit with 3 if it did.
TEST(InheritedDescriptor, NeverReachesATool) {
  const PrivateTmpdir dir("descriptor");
  const SuiteRun run = run_suite_executable(
      "/bin/sh", {.faults = "exit_3_holding_descriptor_7",
                  .tmpdir = dir.tmp().string(),
                  .arguments = {"-c", R"(exec 7>"$TMPDIR/held"; exec "$0")", kSuiteWithDouble}});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("\ntest result: ok."), std::string::npos) << run.out;
  EXPECT_EQ(sandbox_homes(dir.tmp()), std::vector<std::string>{});
}

// The smallest stacks the runner can be given still run every scenario.
TEST(SmallStacks, EveryScenarioRunsOnTheSmallestCaseStacks) {
  for (const char* size : {"1", "65536"}) {
    const PrivateTmpdir dir(std::string("stack-") + size);
    const SuiteRun run = run_suite_executable(
        kSuiteWithDouble, {.faults = "", .tmpdir = dir.tmp().string(), .min_stack = size});
    EXPECT_EQ(run.exit_code, 0) << "SUITE_MIN_STACK=" << size << "\n" << run.out << run.err;
    EXPECT_EQ(sandbox_homes(dir.tmp()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace e2e
