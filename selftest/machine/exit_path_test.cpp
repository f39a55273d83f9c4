// Every way a run can end early: a signal at several moments of the report, fail-fast with
// cases still running, an output error on any report write, help that cannot be written,
// a standard output closed from the start, limits on memory, processes and descriptors.
// Each ends with the documented status, reports nothing that did not happen, and leaves
// nothing behind: no sandbox home in $TMPDIR, no tool process alive.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "machine_support.hpp"
#include "platform/dirs.hpp"
#include "sanitizers.hpp"
#include "scenario_names.hpp"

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

// Where the suite's standard error goes.
enum class Stderr {
  file,      // a file, read back afterwards
  full_pipe  // a pipe filled up before the start and never read: every write blocks
};

// Whether the suite may warn, on standard error, that it cannot clean up after a
// termination request: where it cannot have the thread that would.
enum class CleanUpWarning {
  never,  // standard error holds nothing else
  maybe,  // a limit that may or may not leave the watching thread its stack
  always  // a limit that leaves no thread at all
};

// Who runs the suite.
enum class User {
  invoker,      // whoever runs the test
  unprivileged  // not root: limits on processes hold for the suite (dropped to nobody)
};

struct ExitPath {
  const char* name;
  const char* faults;        // ZARN_DOUBLE_FAULT of the test double
  const char* test_threads;  // SUITE_TEST_THREADS
  std::vector<std::string> arguments = {};
  Stdout stdout_kind = Stdout::file;
  Stderr stderr_kind = Stderr::file;
  User user = User::invoker;
  // Sent when not 0: once the report holds `signal_when`, or once a sandbox home exists
  // when `signal_when_a_home_exists`, else 1 s into the run.
  int signal = 0;
  const char* signal_when = "";
  bool signal_when_a_home_exists = false;
  // The shell line that starts the suite ($0, with the arguments after it).
  const char* script = R"(exec "$0" "$@")";
  // Whether the suite starts with the interrupt, termination and hang-up signals blocked,
  // as a parent that blocked them passes on to every program it starts.
  bool starts_with_requests_blocked = false;
  // Either a death by this signal, or an exit with this status.
  int expected_signal = 0;
  int expected_exit = 101;
  bool output_error = false;  // standard error is exactly the one io error line
  CleanUpWarning clean_up_warning = CleanUpWarning::never;
  std::optional<std::string> report = std::nullopt;  // the whole standard output
  std::vector<std::string> report_holds = {};        // texts standard output must hold
  std::vector<std::string> never_reported = {};      // texts it must not hold
  bool limits_memory = false;  // a sanitizer's runtime cannot start under such a limit
  // A limit close to what the whole run needs: whether any case meets it depends on how
  // many cases hold their memory at the same moment, so a run that passes every case
  // ("test result: ok.", exit 0) ends as documented too.
  bool may_pass_every_case = false;
  std::vector<std::string> never_logged = {};  // texts the log file x.log must not hold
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
  std::string out;
  std::string err;
  std::string signal_sent;  // when the signal went, for the failure message
  // Whether, as the signal went, the suite's request watcher blocked every termination
  // request: taken by that thread, waiting in read(), a request can be put off for as
  // long as the read lasts (under the thread sanitizer). Nothing when no thread had its name.
  std::optional<bool> watcher_blocks_requests;
};

// Whether a row that allows it ended with every case passed.
bool passed_every_case(const ExitPath& c, const Finished& finished) {
  return c.may_pass_every_case && WIFEXITED(finished.wait_status) &&
         WEXITSTATUS(finished.wait_status) == 0;
}

// The blocked-signal mask of the thread of `pid` named `name`, from /proc; nothing when
// no such thread is found.
std::optional<unsigned long long> blocked_signals_of_thread(pid_t pid, std::string_view name) {
  std::error_code error;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : fs::directory_iterator(tasks, error)) {
    if (read_file(task.path() / "comm") != std::string(name) + "\n") continue;
    std::istringstream status(read_file(task.path() / "status"));
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("SigBlk:")) return std::stoull(line.substr(7), nullptr, 16);
    }
  }
  return std::nullopt;
}

bool blocks_termination_requests(unsigned long long mask) {
  const auto bit = [](int signal_number) { return 1ULL << (signal_number - 1); };
  const unsigned long long requests = bit(SIGINT) | bit(SIGTERM) | bit(SIGHUP);
  return (mask & requests) == requests;
}

// All that is known of a run, for a failure message.
std::string describe(const Finished& finished) {
  return "status " + std::to_string(finished.wait_status) + ", signal sent " +
         (finished.signal_sent.empty() ? "never" : finished.signal_sent) + "\nstandard error:\n" +
         finished.err + "\nstandard output:\n" + finished.out;
}

// The id of the unprivileged user the suite runs as, and the program that drops to it.
// The one line a suite that cannot clean up after a termination request starts with.
constexpr std::string_view kNoCleanUpWarning =
    "warning: an interrupt, termination or hang-up request will end the run without removing "
    "its sandbox homes: ";

constexpr uid_t kNobody = 65534;
constexpr const char* kDropPrivileges = "/usr/bin/setpriv";

// Why a case's run cannot be had, for the skip message.
struct NotRun {
  std::string reason;
};

// Whether `as_user` (a command line that drops privileges, run before /bin/sh) passes
// the shell's `test` with `condition` on `path`.
bool passes_as_user(std::vector<std::string> as_user, const std::string& condition,
                    const fs::path& path) {
  as_user.insert(as_user.end(), {"/bin/sh", "-c", "test " + condition, "sh", path.string()});
  std::vector<char*> raw;
  for (std::string& a : as_user)
    raw.push_back(a.data());
  raw.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The command line that starts /bin/sh -c with `script` as the user the case asks for,
// or why that user cannot have the run: root without a way to drop its privileges, or an
// unprivileged user who cannot reach the suite, the tool or the directories of the run (a
// checkout under a private directory, as a root home or a `mktemp -d` is).
std::variant<std::vector<std::string>, NotRun> shell_command(const ExitPath& c,
                                                             const std::string& script,
                                                             const fs::path& tmp,
                                                             const fs::path& work) {
  std::vector<std::string> argv = {"/bin/sh", "-c", script, MACHINE_SUITE_WITH_DOUBLE};
  argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
  if (c.user == User::invoker || ::geteuid() != 0) return argv;
  const NotRun no_way_down{"running as root without " + std::string(kDropPrivileges) +
                           " to become unprivileged"};
  if (::access(kDropPrivileges, X_OK) != 0) return no_way_down;
  for (const fs::path& dir : {tmp, work}) {
    if (::chown(dir.c_str(), kNobody, kNobody) != 0) return no_way_down;
  }
  const std::string id = std::to_string(kNobody);
  const std::vector<std::string> as_user = {kDropPrivileges, "--reuid=" + id, "--regid=" + id,
                                            "--clear-groups"};
  for (const fs::path& program : {fs::path(MACHINE_SUITE_WITH_DOUBLE), fs::path(MACHINE_DOUBLE)}) {
    if (!passes_as_user(as_user, "-x \"$1\"", program))
      return NotRun{"the unprivileged user (uid " + id + ") cannot execute " + program.string()};
  }
  for (const fs::path& dir : {tmp, work}) {
    if (!passes_as_user(as_user, "-x \"$1\" -a -w \"$1\"", dir))
      return NotRun{"the unprivileged user (uid " + id + ") cannot write into " + dir.string()};
  }
  argv.insert(argv.begin(), as_user.begin(), as_user.end());
  return argv;
}

// A pipe whose buffer is full: a write into the returned write end blocks for as long as
// the read end stays open and unread.
void fill_pipe(int (&ends)[2]) {
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::system_category());
  ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
  const std::string block(4096, 'x');
  while (::write(ends[1], block.data(), block.size()) > 0) {
  }
  ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) & ~O_NONBLOCK);
}

// Starts the suite through /bin/sh -c with a private TMPDIR, its standard error into a
// file of `work`, and waits for it (for at most three minutes, after which it is killed).
// Why not when the case's user cannot have the run.
std::variant<Finished, NotRun> run(const ExitPath& c, const fs::path& tmp, const fs::path& work) {
  // From the work directory, where a relative log file name lands.
  const std::string script = std::string("cd \"$WORK\" || exit 90; ") + c.script;
  std::variant<std::vector<std::string>, NotRun> command = shell_command(c, script, tmp, work);
  if (NotRun* not_run = std::get_if<NotRun>(&command)) return std::move(*not_run);
  std::vector<std::string>& argv = std::get<std::vector<std::string>>(command);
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
  int full_pipe[2] = {-1, -1};
  switch (c.stderr_kind) {
    case Stderr::file:
      posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT, 0600);
      break;
    case Stderr::full_pipe:
      fill_pipe(full_pipe);
      posix_spawn_file_actions_adddup2(&actions, full_pipe[1], 2);
      break;
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (c.starts_with_requests_blocked) {
    sigset_t requests;
    sigemptyset(&requests);
    for (const int request : {SIGINT, SIGTERM, SIGHUP})
      sigaddset(&requests, request);
    posix_spawnattr_setsigmask(&attributes, &requests);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  }
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, raw_argv[0], &actions, &attributes, raw_argv.data(), raw_env.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (pipe_ends[1] >= 0) ::close(pipe_ends[1]);
  if (full_pipe[1] >= 0) ::close(full_pipe[1]);
  if (spawned != 0) throw std::system_error(spawned, std::system_category());

  const auto started = std::chrono::steady_clock::now();
  bool signalled = false;
  int looks_for_watcher = 0;
  Finished finished;
  for (;;) {
    const pid_t done = ::waitpid(pid, &finished.wait_status, WNOHANG);
    if (done == pid) break;
    const auto elapsed = std::chrono::steady_clock::now() - started;
    bool moment_reached = elapsed >= 1s;
    if (c.signal_when_a_home_exists)
      moment_reached = !machine::entries(tmp).empty();
    else if (!std::string_view(c.signal_when).empty())
      moment_reached = read_file(out_path).find(c.signal_when) != std::string::npos;
    if (c.signal != 0 && !signalled && moment_reached) {
      const auto mask = blocked_signals_of_thread(pid, "request watch");
      if (mask) finished.watcher_blocks_requests = blocks_termination_requests(*mask);
      // The watcher names itself when it first runs, which on a loaded machine can come
      // after the cases have started: the signal waits for the name, for at most 5 s.
      if (mask || ++looks_for_watcher > 250) {
        ::kill(pid, c.signal);
        signalled = true;
        finished.signal_sent =
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()) +
            " ms into the run";
      }
    }
    if (pipe_ends[0] >= 0 && elapsed >= 50s) {
      ::close(pipe_ends[0]);
      pipe_ends[0] = -1;
    }
    if (elapsed >= 3min) ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(20ms);
  }
  if (pipe_ends[0] >= 0) ::close(pipe_ends[0]);
  if (full_pipe[0] >= 0) ::close(full_pipe[0]);
  finished.out = read_file(out_path);
  finished.err = read_file(err_path);
  return finished;
}

class ExitPaths : public testing::TestWithParam<ExitPath> {};

TEST_P(ExitPaths, EndWithTheDocumentedStatusAndLeaveNothingBehind) {
  const ExitPath& c = GetParam();
  if (c.limits_memory && selftest::kUnderASanitizer)
    GTEST_SKIP() << "a sanitizer needs more address space";
  const fs::path tmp = machine::fresh_temp_directory();
  const fs::path work = machine::fresh_temp_directory();
  const std::variant<Finished, NotRun> ran = run(c, tmp, work);
  if (const NotRun* not_run = std::get_if<NotRun>(&ran)) {
    platform::remove_tree(tmp);
    platform::remove_tree(work);
    GTEST_SKIP() << not_run->reason;
  }
  const Finished& finished = std::get<Finished>(ran);

  if (c.signal != 0) {
    EXPECT_EQ(finished.watcher_blocks_requests, std::optional<bool>(true)) << describe(finished);
  }
  if (c.expected_signal != 0) {
    ASSERT_TRUE(WIFSIGNALED(finished.wait_status)) << describe(finished);
    EXPECT_EQ(WTERMSIG(finished.wait_status), c.expected_signal);
  } else {
    ASSERT_TRUE(WIFEXITED(finished.wait_status)) << describe(finished);
    if (!passed_every_case(c, finished)) {
      EXPECT_EQ(WEXITSTATUS(finished.wait_status), c.expected_exit) << finished.err;
    }
  }
  if (c.output_error) {
    EXPECT_TRUE(finished.err.starts_with(machine::kOutputError)) << finished.err;
    EXPECT_EQ(std::count(finished.err.begin(), finished.err.end(), '\n'), 1) << finished.err;
  } else {
    const bool warned = finished.err.starts_with(kNoCleanUpWarning) &&
                        std::count(finished.err.begin(), finished.err.end(), '\n') == 1 &&
                        finished.err.ends_with("\n");
    switch (c.clean_up_warning) {
      case CleanUpWarning::never:
        EXPECT_EQ(finished.err, "");
        break;
      case CleanUpWarning::maybe:
        EXPECT_TRUE(finished.err.empty() || warned) << finished.err;
        break;
      case CleanUpWarning::always:
        EXPECT_TRUE(warned) << finished.err;
        break;
    }
  }
  if (c.report) {
    EXPECT_EQ(finished.out, *c.report);
  }
  const std::vector<std::string> holds = passed_every_case(c, finished)
                                             ? std::vector<std::string>{"test result: ok."}
                                             : c.report_holds;
  for (const std::string& text : holds)
    EXPECT_NE(finished.out.find(text), std::string::npos) << text << " in:\n" << finished.out;
  for (const std::string& text : c.never_reported)
    EXPECT_EQ(finished.out.find(text), std::string::npos) << text << " in:\n" << finished.out;
  const std::string log = read_file(work / "x.log");
  for (const std::string& text : c.never_logged)
    EXPECT_EQ(log.find(text), std::string::npos) << text << " in:\n" << log;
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

// What a run cut short while every case waits in its first run has reported: the start
// of the run and of each case, nothing of their ends.
const std::string kScenarioCount = std::to_string(selftest::kScenarioNames.size());
// Every case at once: as many workers as scenarios.
const char* const kEveryCaseAtOnce = kScenarioCount.c_str();
const std::string kRunningAll = "running " + kScenarioCount + " tests\n";
const std::string kAllStartedPretty = "\n" + kRunningAll;
std::string all_started_json() {
  std::string report =
      "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": " + kScenarioCount + " }\n";
  for (const std::string_view name : selftest::kScenarioNames)
    report +=
        "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"" + std::string(name) + "\" }\n";
  return report;
}
const std::string kLastCaseStartedJson =
    "\"name\": \"" + std::string(selftest::kScenarioNames.back()) + "\" }\n";

// Results a run cut short by a signal cannot have had: a failure of a case whose tools
// the clean-up ended, a summary.
const std::vector<std::string> kInventedResults = {"FAILED", "test result:"};

INSTANTIATE_TEST_SUITE_P(
    Machine, ExitPaths,
    testing::Values(
        // All cases wait in their first run of the tool when the request comes.
        ExitPath{.name = "interrupt",
                 .faults = "never_exits",
                 .test_threads = kEveryCaseAtOnce,
                 .signal = SIGINT,
                 .signal_when = kRunningAll.c_str(),
                 .expected_signal = SIGINT,
                 .report = kAllStartedPretty},
        ExitPath{.name = "terminate",
                 .faults = "never_exits",
                 .test_threads = kEveryCaseAtOnce,
                 .arguments = kJson,
                 .signal = SIGTERM,
                 .signal_when = kLastCaseStartedJson.c_str(),
                 .expected_signal = SIGTERM,
                 .report = all_started_json()},
        // The JUnit document is never closed, and neither it nor the log file tells of a
        // failure: the cases that ended did so by the clean-up.
        ExitPath{.name = "hang_up",
                 .faults = "setup_slow",
                 .test_threads = kEveryCaseAtOnce,
                 .arguments = {"-Z", "unstable-options", "--format", "junit", "--logfile", "x.log"},
                 .signal = SIGHUP,
                 .expected_signal = SIGHUP,
                 .never_reported = {"<failure", "</testsuites>"},
                 .never_logged = {"failed"}},
        // One case at a time: the next one is never started.
        ExitPath{.name = "interrupt_one_at_a_time",
                 .faults = "setup_slow",
                 .test_threads = "1",
                 .arguments = {"--exact", "native_setup", "native_stop_all"},
                 .signal = SIGINT,
                 .signal_when = "test native_setup ... ",
                 .expected_signal = SIGINT,
                 .report = "\nrunning 2 tests\ntest native_setup ... "},
        // Some cases have passed, the deferred one waits: what passed stays reported, the
        // deferred case whose poller the clean-up ended is not.
        ExitPath{.name = "interrupt_after_results",
                 .faults = "",
                 .test_threads = "2",
                 .signal = SIGINT,
                 .signal_when = " ... ok\n",
                 .expected_signal = SIGINT,
                 .report_holds = {" ... ok\n"},
                 .never_reported = kInventedResults},
        // A case that fails writes its failure report into a standard error nobody reads,
        // so it is still running when the grace ends: its home goes all the same.
        ExitPath{.name = "terminate_with_a_case_still_running",
                 .faults = "setup_exit_1",
                 .test_threads = "1",
                 .arguments = {"--nocapture", "--exact", "native_setup"},
                 .stderr_kind = Stderr::full_pipe,
                 .signal = SIGTERM,
                 .signal_when_a_home_exists = true,
                 .expected_signal = SIGTERM},
        // Limits under which threads, tools or pipes cannot be had: the runs that cannot
        // start fail with the system's error, the run ends with 101, nothing crashes.
        ExitPath{.name = "memory_limit",
                 .faults = "",
                 .test_threads = kEveryCaseAtOnce,
                 .script = R"(ulimit -v 8000; exec "$0" "$@")",
                 .clean_up_warning = CleanUpWarning::maybe,
                 .report_holds = {"test result: FAILED"},
                 .limits_memory = true},
        // Limits under which the scenarios start but memory runs out on the way, in their
        // results among other places: every case still yields one result, and every home is
        // on record from before it exists and is removed at the latest by the last removal.
        ExitPath{.name = "memory_limit_38000",
                 .faults = "",
                 .test_threads = kEveryCaseAtOnce,
                 .script = R"(ulimit -v 38000; exec "$0" "$@")",
                 .clean_up_warning = CleanUpWarning::maybe,
                 .report_holds = {"test result: FAILED"},
                 .limits_memory = true},
        ExitPath{.name = "memory_limit_42000",
                 .faults = "",
                 .test_threads = kEveryCaseAtOnce,
                 .script = R"(ulimit -v 42000; exec "$0" "$@")",
                 .clean_up_warning = CleanUpWarning::maybe,
                 .report_holds = {"test result: FAILED"},
                 .limits_memory = true,
                 .may_pass_every_case = true},
        ExitPath{.name = "memory_limit_46000",
                 .faults = "",
                 .test_threads = kEveryCaseAtOnce,
                 .script = R"(ulimit -v 46000; exec "$0" "$@")",
                 .clean_up_warning = CleanUpWarning::maybe,
                 .report_holds = {"test result: FAILED"},
                 .limits_memory = true,
                 .may_pass_every_case = true},
        ExitPath{.name = "process_limit",
                 .faults = "",
                 .test_threads = kEveryCaseAtOnce,
                 .user = User::unprivileged,
                 .script = R"(exec prlimit --nproc=1 "$0" "$@")",
                 .clean_up_warning = CleanUpWarning::always,
                 .report_holds = {"Resource temporarily unavailable (os error 11",
                                  "test result: FAILED"}},
        // Just above what the suite holds before a case starts (its streams, the pipes that
        // pass on requests and ended orphans, a home held open), so every run lacks some.
        ExitPath{.name = "descriptor_limit",
                 .faults = "",
                 .test_threads = "1",
                 .script = R"(ulimit -n 16; exec "$0" "$@")",
                 .report_holds = {"Too many open files (os error 24", "test result: FAILED"}},
        // The parent blocked the requests: the suite unblocks them, so the request cleans
        // up and ends the run instead of staying pending for ever.
        ExitPath{.name = "terminate_with_requests_blocked_by_the_parent",
                 .faults = "never_exits",
                 .test_threads = kEveryCaseAtOnce,
                 .signal = SIGTERM,
                 .signal_when = kRunningAll.c_str(),
                 .starts_with_requests_blocked = true,
                 .expected_signal = SIGTERM,
                 .report = kAllStartedPretty},
        // From outside, a signal whose default ends a process is a request like the others.
        ExitPath{.name = "user_signal_from_outside",
                 .faults = "never_exits",
                 .test_threads = kEveryCaseAtOnce,
                 .signal = SIGUSR1,
                 .signal_when = kRunningAll.c_str(),
                 .expected_signal = SIGUSR1,
                 .report = kAllStartedPretty},
        // Every tool run signals the suite, a perch's owner, with each signal a tool might
        // send one (SIGTERM twice): the run goes on as if nothing had come, and passes.
        ExitPath{.name = "tools_signal_the_suite",
                 .faults = "signal_parent",
                 .test_threads = kEveryCaseAtOnce,
                 .expected_exit = 0,
                 .report_holds = {machine::kAllScenariosPassed}},
        // A tool that prints without end is ended at the bound of what is kept; its case
        // fails with the check's message on what was kept, which says how much was left out.
        ExitPath{.name = "tool_floods_its_output",
                 .faults = "flood_stdout_endless",
                 .test_threads = kEveryCaseAtOnce,
                 .arguments = {"--exact", "native_session_resume_skip_worker"},
                 .report_holds = {"session-resume should include normal perch 'testbird', got: "
                                  "yyyy",
                                  "yyyy\n\n[",
                                  " more bytes left out: the suite keeps the first 16777216 bytes "
                                  "of a stream]",
                                  "test result: FAILED. 0 passed; 1 failed"}},
        // A failure report with a backtrace on the smallest stack a run may ask for.
        ExitPath{.name = "backtrace_on_a_small_stack",
                 .faults = "setup_exit_1",
                 .test_threads = kEveryCaseAtOnce,
                 .script = R"(SUITE_BACKTRACE=1 SUITE_MIN_STACK=16384 exec "$0" "$@")",
                 .report_holds = {"test result: FAILED"}},
        // Setup leaves a daemon with no environment, working in the home: it is found by
        // its working directory and ended with the home.
        ExitPath{.name = "daemon_without_environment",
                 .faults = "bare_daemon_on_setup",
                 .test_threads = kEveryCaseAtOnce,
                 .expected_exit = 0,
                 .report_holds = {machine::kAllScenariosPassed}},
        ExitPath{.name = "fail_fast_several_workers",
                 .faults = "setup_late_exit_1",
                 .test_threads = "4",
                 .arguments = kFailFast},
        ExitPath{.name = "json_started_event",
                 .faults = "setup_slow",
                 .test_threads = kEveryCaseAtOnce,
                 .arguments = kJson,
                 .script = kOneBlockOfOutput,
                 .output_error = true},
        ExitPath{.name = "long_running_warning",
                 .faults = "setup_slow",
                 .test_threads = kEveryCaseAtOnce,
                 .stdout_kind = Stdout::reader_gone_at_50s,
                 .output_error = true},
        ExitPath{.name = "help_to_full_device",
                 .faults = "",
                 .test_threads = kEveryCaseAtOnce,
                 .arguments = {"--help"},
                 .stdout_kind = Stdout::full_device,
                 .output_error = true},
        ExitPath{.name = "stdout_closed_with_logfile",
                 .faults = "",
                 .test_threads = kEveryCaseAtOnce,
                 .arguments = {"--logfile", "x.log"},
                 .stdout_kind = Stdout::closed,
                 .output_error = true}),
    [](const testing::TestParamInfo<ExitPath>& param_info) { return param_info.param.name; });

// Descriptors run short with every case at once: cases fail for want of them (how many
// depends on how they happen to start), but every sandbox home goes, at the latest at the
// end, and none is left to be named on standard error. At 24 the removals themselves run
// short, and only the final one takes their homes.
// The sanitizer presets leave this test out: their runtime needs descriptors of its own
// (the undefined-behaviour check of a virtual call tests memory through a pipe) and, with
// none left, reports a valid object as having an invalid vptr.
TEST(DescriptorsRunningShort, LeaveNoSandboxHome) {
  for (const char* script :
       {R"(ulimit -n 64; exec "$0" "$@")", R"(ulimit -n 24; exec "$0" "$@")"}) {
    SCOPED_TRACE(script);
    const ExitPath c{
        .name = "descriptors", .faults = "", .test_threads = kEveryCaseAtOnce, .script = script};
    const fs::path tmp = machine::fresh_temp_directory();
    const fs::path work = machine::fresh_temp_directory();
    const std::variant<Finished, NotRun> ran = run(c, tmp, work);
    ASSERT_TRUE(std::holds_alternative<Finished>(ran));
    const Finished& finished = std::get<Finished>(ran);

    ASSERT_TRUE(WIFEXITED(finished.wait_status)) << describe(finished);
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
