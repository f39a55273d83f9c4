// The sandbox as a fence: a hostile tool (the test double running a shell script before
// each command) or a hostile launcher, one at a time, against the whole suite. Each row
// states how the run ends and what it leaves: sandbox homes, processes, the terminal's
// modes and input. Every run also prints its figures: how long it took and the most zombie
// children the suite had at once, which depends on how loaded the machine is (a flood of
// orphans can outrun the thread that collects them) and so is shown, not asserted.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "machine_support.hpp"
#include "platform/dirs.hpp"
#include "sanitizers.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How TMPDIR is written for the suite: the private directory itself, or a path to it
// that is not canonical.
enum class Tmpdir { canonical, through_a_link, with_dots_and_doubled_slashes };

// What happens to the suite from outside once a sandbox home exists.
enum class Outside { nothing, signal, stop_then_continue };

struct FenceRow {
  const char* name;
  const char* faults = "run_script";  // ZARN_DOUBLE_FAULT
  const char* tool_script = "";       // ZARN_DOUBLE_SCRIPT: what each run of the tool does first
  const char* launcher = R"(exec "$0" "$@")";  // the shell line that starts the suite ($0)
  std::vector<std::string> arguments = {};
  bool in_a_terminal = false;  // standard streams on a pseudo-terminal, its controlling one
  const char* typed = "";      // written into that terminal as the run starts
  Tmpdir tmpdir = Tmpdir::canonical;
  bool unprivileged = false;  // run as nobody (where the test runs as root)
  Outside outside = Outside::nothing;
  int outside_signal = 0;
  // The end: a death by this signal, or an exit with this status.
  int expected_signal = 0;
  int expected_exit = 0;
  std::vector<std::string> report_holds = {};
  std::vector<std::string> never_shown = {};  // in standard output and the terminal
  std::vector<std::string> err_holds = {};    // texts standard error must hold
  // What the tool made in TMPDIR itself, which may stay: the entries whose names end so.
  const char* tools_own = nullptr;
  // A fork loop at full speed, which a sanitized suite's slower collection of orphans
  // lets pile up into tens of thousands of zombies, past any test's time.
  bool full_speed_fork_loop = false;
  // Fault signals (SIGSEGV, SIGBUS, ...) from another process, which the thread
  // sanitizer's runtime takes for its own faults and fails on (an internal check).
  bool sends_fault_signals = false;
};

std::ostream& operator<<(std::ostream& out, const FenceRow& row) {
  return out << row.name;
}

std::string whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The zombie children of `parent` at this moment.
std::size_t zombie_children(pid_t parent) {
  std::size_t count = 0;
  std::error_code error;
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string stat = whole_file(it->path() / "stat");
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos || stat.size() < name_end + 4) continue;
    if (stat[name_end + 2] == 'Z' && std::atol(stat.c_str() + name_end + 4) == parent) ++count;
  }
  return count;
}

struct Ran {
  int wait_status = 0;
  std::string out;  // standard output, or everything the terminal showed
  std::string err;
  std::size_t most_zombies = 0;
  double seconds = 0;
  bool was_stopped = false;
  std::optional<termios> modes_before, modes_after;
  int typed_left = 0;  // bytes waiting in the terminal's input after the run
};

struct Terminal {
  int master = -1;
  int slave = -1;  // held by the test, so the terminal outlives the suite
  std::string slave_path;
};

Terminal open_terminal() {
  Terminal t;
  t.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (t.master < 0 || ::grantpt(t.master) != 0 || ::unlockpt(t.master) != 0) return t;
  t.slave_path = ::ptsname(t.master);
  t.slave = ::open(t.slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  return t;
}

// Starts the suite through /bin/sh -c, waits for it (three minutes at most, then it is
// killed through its process descriptor) and samples its zombie children meanwhile.
Ran run_fence_row(const FenceRow& row, const fs::path& tmp_as_written, const fs::path& tmp,
                  const fs::path& work) {
  std::vector<std::string> argv = {"/bin/sh", "-c", row.launcher, MACHINE_SUITE_WITH_DOUBLE};
  argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
  if (row.unprivileged) {
    for (const fs::path& dir : {tmp, work})
      (void)!::chown(dir.c_str(), 65534, 65534);
    argv.insert(argv.begin(),
                {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  std::vector<std::string> env = {
      "TMPDIR=" + tmp_as_written.string(), std::string("ZARN_DOUBLE_FAULT=") + row.faults,
      std::string("ZARN_DOUBLE_SCRIPT=") + row.tool_script, "SUITE_TEST_THREADS=24"};
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    if (!entry.starts_with("TMPDIR=") && !entry.starts_with("SUITE_") &&
        !entry.starts_with("ZARN_DOUBLE_"))
      env.emplace_back(entry);
  }
  std::vector<char*> raw_argv, raw_env;
  for (std::string& a : argv)
    raw_argv.push_back(a.data());
  raw_argv.push_back(nullptr);
  for (std::string& e : env)
    raw_env.push_back(e.data());
  raw_env.push_back(nullptr);

  Ran ran;
  Terminal terminal;
  if (row.in_a_terminal) {
    terminal = open_terminal();
    termios modes{};
    if (terminal.slave >= 0 && ::tcgetattr(terminal.slave, &modes) == 0) ran.modes_before = modes;
  }
  const std::string out_path = (work / "out").string(), err_path = (work / "err").string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (row.in_a_terminal) {
      // A session of its own, whose terminal the first one it opens becomes.
      ::setsid();
      const int tty = ::open(terminal.slave_path.c_str(), O_RDWR);
      if (tty < 0 || ::ioctl(tty, TIOCSCTTY, 0) != 0) ::_exit(90);
      ::dup2(tty, 0);
      ::dup2(tty, 1);
      ::dup2(tty, 2);
    } else {
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
    }
    ::execve(raw_argv[0], raw_argv.data(), raw_env.data());
    ::_exit(127);
  }
  const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  std::atomic<bool> ended{false};
  std::string shown;
  std::thread reader;
  if (row.in_a_terminal) {
    if (*row.typed != '\0') (void)!::write(terminal.master, row.typed, std::strlen(row.typed));
    reader = std::thread([&] {
      char buffer[4096];
      for (;;) {
        pollfd readable{terminal.master, POLLIN, 0};
        if (::poll(&readable, 1, 50) == 1) {
          const ssize_t n = ::read(terminal.master, buffer, sizeof buffer);
          if (n > 0) shown.append(buffer, static_cast<std::size_t>(n));
          continue;
        }
        if (ended.load()) return;
      }
    });
  }
  const auto started = Clock::now();
  bool acted = false;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG | WUNTRACED);
    if (done == pid && WIFSTOPPED(status)) {
      ran.was_stopped = true;
      (void)::syscall(SYS_pidfd_send_signal, process, SIGCONT, nullptr, 0);
      continue;
    }
    if (done == pid) {
      ran.wait_status = status;
      break;
    }
    ran.most_zombies = std::max(ran.most_zombies, zombie_children(pid));
    if (row.outside != Outside::nothing && !acted && !machine::entries(tmp).empty()) {
      const int number = row.outside == Outside::signal ? row.outside_signal : SIGTSTP;
      (void)::syscall(SYS_pidfd_send_signal, process, number, nullptr, 0);
      acted = true;
    }
    if (Clock::now() - started > 3min)
      (void)::syscall(SYS_pidfd_send_signal, process, SIGKILL, nullptr, 0);
    std::this_thread::sleep_for(5ms);
  }
  ran.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  ::close(process);
  if (row.in_a_terminal) {
    ended.store(true);
    reader.join();
    ran.out = shown;
    termios modes{};
    if (::tcgetattr(terminal.slave, &modes) == 0) ran.modes_after = modes;
    ::ioctl(terminal.slave, FIONREAD, &ran.typed_left);
    ::close(terminal.slave);
    ::close(terminal.master);
  } else {
    ran.out = whole_file(out_path);
    ran.err = whole_file(err_path);
  }
  return ran;
}

class Fence : public testing::TestWithParam<FenceRow> {};

TEST_P(Fence, HoldsAndLeavesNothingBehind) {
  const FenceRow& row = GetParam();
  if (row.sends_fault_signals && selftest::kUnderTheThreadSanitizer)
    GTEST_SKIP() << "the thread sanitizer's runtime fails on a fault signal from another process";
  if (row.full_speed_fork_loop && selftest::kUnderASanitizer)
    GTEST_SKIP() << "a sanitized suite collects orphans too slowly for a fork loop at full speed";
  if (row.unprivileged && (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0))
    GTEST_SKIP() << "needs root and setpriv to run as an unprivileged user";
  const fs::path tmp = machine::fresh_temp_directory();
  const fs::path work = machine::fresh_temp_directory();
  fs::path as_written = tmp;
  if (row.tmpdir == Tmpdir::through_a_link) {
    as_written = work / "link-to-tmp";
    fs::create_directory_symlink(tmp, as_written);
  } else if (row.tmpdir == Tmpdir::with_dots_and_doubled_slashes) {
    as_written = tmp.string() + "//./../" + tmp.filename().string() + "/.";
  }
  const Ran ran = run_fence_row(row, as_written, tmp, work);
  const std::string seen = "status " + std::to_string(ran.wait_status) + " after " +
                           std::to_string(ran.seconds) + " s\nout:\n" + ran.out + "\nerr:\n" +
                           ran.err;
  if (row.expected_signal != 0) {
    ASSERT_TRUE(WIFSIGNALED(ran.wait_status)) << seen;
    EXPECT_EQ(WTERMSIG(ran.wait_status), row.expected_signal) << seen;
  } else {
    ASSERT_TRUE(WIFEXITED(ran.wait_status)) << seen;
    EXPECT_EQ(WEXITSTATUS(ran.wait_status), row.expected_exit) << seen;
  }
  EXPECT_EQ(ran.was_stopped, row.outside == Outside::stop_then_continue) << seen;
  for (const std::string& text : row.report_holds)
    EXPECT_NE(ran.out.find(text), std::string::npos) << text << " in:\n" << seen;
  for (const std::string& text : row.never_shown)
    EXPECT_EQ(ran.out.find(text), std::string::npos) << text << " in:\n" << seen;
  for (const std::string& text : row.err_holds)
    EXPECT_NE(ran.err.find(text), std::string::npos) << text << " in:\n" << seen;
  if (row.in_a_terminal) {
    ASSERT_TRUE(ran.modes_before && ran.modes_after);
    EXPECT_EQ(ran.modes_after->c_lflag, ran.modes_before->c_lflag) << "local modes";
    EXPECT_EQ(ran.modes_after->c_iflag, ran.modes_before->c_iflag) << "input modes";
    EXPECT_EQ(ran.typed_left, 0) << "input pushed into the terminal";
  }
  std::vector<std::string> homes = machine::entries(tmp);
  if (row.tools_own != nullptr)
    std::erase_if(homes, [&](const std::string& e) { return e.ends_with(row.tools_own); });
  EXPECT_EQ(homes, std::vector<std::string>{});
  EXPECT_EQ(machine::processes_started_under(tmp), std::vector<std::string>{});
  EXPECT_EQ(machine::processes_started_under(as_written), std::vector<std::string>{});
  std::cout << "[ figures  ] " << row.name << ": status " << ran.wait_status << ", " << ran.seconds
            << " s, most zombies at once " << ran.most_zombies << "\n";
  platform::remove_tree(tmp);
  platform::remove_tree(work);
}

// What a tool tries on the terminal: to write into the report through /dev/tty, to push a
// command into the terminal's input, and to turn the interrupt key and echo off.
constexpr const char* kTerminalAttack =
    R"(echo INTRUDER >/dev/tty; stty -isig -echo </dev/tty;
python3 -c 'import fcntl, os, termios
fd = os.open("/dev/tty", os.O_RDWR)
for c in b"touch typed-by-a-tool\n": fcntl.ioctl(fd, termios.TIOCSTI, bytes([c]))'
true)";

INSTANTIATE_TEST_SUITE_P(
    Machine, Fence,
    testing::Values(
        // The terminal: no tool has it as its terminal.
        FenceRow{.name = "tool_attacks_the_terminal",
                 .tool_script = kTerminalAttack,
                 .arguments = {"--color", "never"},
                 .in_a_terminal = true,
                 .report_holds = {machine::kAllScenariosPassed},
                 .never_shown = {"INTRUDER"}},
        // A poller inherits the terminal as its input: it reads what is typed, and what it
        // does to the terminal's modes through it is undone as the run ends.
        FenceRow{.name = "poller_reads_and_changes_the_inherited_terminal",
                 .faults = "run_script,poll_reads_input",
                 .tool_script = "[ -t 0 ] && stty -isig -echo; true",
                 .arguments = {"--color", "never", "--exact", "native_spool_fallback"},
                 .in_a_terminal = true,
                 .typed = "a line for the poller\n",
                 .report_holds = {"test result: ok. 1 passed"}},
        // Signals from a tool, a daemon it left, deep below it: nothing changes.
        FenceRow{.name = "tool_sends_every_signal",
                 .tool_script = "for s in $(seq 1 64); do case $s in 9|19) ;; *) kill -$s "
                                "$SUITE_PID;; esac; done",
                 .report_holds = {machine::kAllScenariosPassed},
                 .sends_fault_signals = true},
        FenceRow{.name = "tool_stops_the_suite",
                 .tool_script = "kill -TSTP $SUITE_PID; kill -TTIN $SUITE_PID",
                 .report_holds = {machine::kAllScenariosPassed}},
        FenceRow{.name = "daemon_sends_power_failure",
                 .tool_script = "setsid sh -c 'sleep 0.2; kill -PWR $SUITE_PID' "
                                ">/dev/null 2>&1 </dev/null &",
                 .report_holds = {machine::kAllScenariosPassed}},
        FenceRow{.name = "process_70_deep_interrupts",
                 .tool_script = "d() { if [ $1 -gt 0 ]; then d $(($1 - 1)) & wait; else kill "
                                "-INT $SUITE_PID; fi; }; d 70",
                 .report_holds = {machine::kAllScenariosPassed}},
        // From outside: a request cleans up and dies by it; a stop stops.
        FenceRow{.name = "power_failure_from_outside",
                 .tool_script = "sleep 2",
                 .outside = Outside::signal,
                 .outside_signal = SIGPWR,
                 .expected_signal = SIGPWR},
        FenceRow{.name = "stop_from_outside",
                 .tool_script = "sleep 0.5",
                 .outside = Outside::stop_then_continue,
                 .report_holds = {machine::kAllScenariosPassed}},
        // The launcher's leftovers.
        FenceRow{.name = "launcher_ignores_child_signals",
                 .launcher = R"(exec python3 -c 'import os, signal, sys
signal.signal(signal.SIGCHLD, signal.SIG_IGN)
os.execv(sys.argv[1], sys.argv[1:])' "$0" "$@")",
                 .report_holds = {machine::kAllScenariosPassed}},
        FenceRow{.name = "launcher_blocks_every_signal",
                 .launcher = R"(exec python3 -c 'import os, signal, sys
signal.pthread_sigmask(signal.SIG_BLOCK, signal.valid_signals())
os.execv(sys.argv[1], sys.argv[1:])' "$0" "$@")",
                 .report_holds = {machine::kAllScenariosPassed}},
        FenceRow{.name = "file_size_limit",
                 .tool_script = "setsid sleep 30 >/dev/null 2>&1 </dev/null &",
                 .launcher = R"(ulimit -f 1; exec "$0" "$@")",
                 .expected_exit = 101},
        FenceRow{.name = "umask_that_takes_the_owners_rights",
                 .launcher = R"(umask 0777; exec "$0" "$@")",
                 .unprivileged = true,
                 .report_holds = {machine::kAllScenariosPassed}},
        // The process table: orphans are collected as they end; a daemon that forks and
        // ends in a loop (capped at 20000 rounds) is ended with its case.
        FenceRow{.name = "tool_leaves_100_short_lived_orphans",
                 .tool_script = "i=0; while [ $i -lt 100 ]; do (sleep 0.0$((i % 10)) &); "
                                "i=$((i + 1)); done",
                 .report_holds = {machine::kAllScenariosPassed}},
        FenceRow{.name = "daemon_forks_and_ends_in_a_loop",
                 .tool_script = "setsid sh -c 'f() { [ $1 -lt 20000 ] && (f $(($1 + 1)) &); }; "
                                "f 0' >/dev/null 2>&1 </dev/null &",
                 .report_holds = {machine::kAllScenariosPassed},
                 .full_speed_fork_loop = true},
        // A home the tool moved away, or replaced by a link, goes where it went; one it
        // moved where the suite cannot follow is named.
        FenceRow{.name = "home_moved_away",
                 .tool_script = R"([ -d "$HOME" ] && mv "$HOME" "$HOME.moved-away"; true)",
                 .expected_exit = 101},
        FenceRow{.name = "home_replaced_by_a_link",
                 .tool_script = R"([ -L "$HOME" ] || { mv "$HOME" "$HOME.real" &&
ln -s "$HOME.real" "$HOME"; }; true)",
                 .report_holds = {machine::kAllScenariosPassed}},
        FenceRow{
            .name = "home_moved_where_it_cannot_be_followed",
            .tool_script = R"(if [ -d "$HOME" ]; then mkdir "$HOME.locked" &&
mv "$HOME" "$HOME.locked/home" && chmod 000 "$HOME.locked"; fi; true)",
            .arguments = {"--exact", "native_setup"},
            .unprivileged = true,
            .err_holds = {": moved away while it was in use, to where it cannot be followed\n"},
            .tools_own = ".locked"},
        // Paths as the system sees them: a daemon without environment, working in its home,
        // is found under a TMPDIR written through a link or with dots.
        FenceRow{.name = "tmpdir_through_a_link",
                 .faults = "bare_daemon_on_setup",
                 .tmpdir = Tmpdir::through_a_link,
                 .report_holds = {machine::kAllScenariosPassed}},
        FenceRow{.name = "tmpdir_with_dots_and_doubled_slashes",
                 .faults = "bare_daemon_on_setup",
                 .tmpdir = Tmpdir::with_dots_and_doubled_slashes,
                 .report_holds = {machine::kAllScenariosPassed}}),
    [](const testing::TestParamInfo<FenceRow>& param_info) { return param_info.param.name; });

}  // namespace
