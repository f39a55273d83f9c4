#include "platform/process.hpp"
#include "child_looks.hpp"
#include "platform/error_text.hpp"
#include "posix_test_support.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>

namespace {

using Clock = std::chrono::steady_clock;

platform::Child shell(const std::string& script, std::vector<platform::EnvChange> env = {},
                      bool inherit_stdin = false) {
  platform::Result<platform::Child> child =
      platform::Child::spawn({.program = "/bin/sh",
                              .arguments = {"-c", script},
                              .environment = std::move(env),
                              .inherit_stdin = inherit_stdin});
  if (!child) throw std::system_error(child.error());
  return std::move(child).value();
}

using child_looks::exit_code;
using child_looks::still_running;

// The first line of a pipe, read byte by byte up to its line feed or end.
std::string first_line(platform::Pipe& pipe) {
  std::string line;
  char c = 0;
  for (;;) {
    const platform::Result<std::size_t> got = pipe.read(&c, 1);
    if (!got || got.value() != 1 || c == '\n') return line;
    line.push_back(c);
  }
}

platform::Child::Output communicate(platform::Child& child,
                                    std::optional<std::string_view> input = {}) {
  return child.communicate(input, Clock::time_point::max(), std::chrono::milliseconds(500));
}

TEST(Process, FeedsInputAndReadsBothStreams) {
  platform::Child child = shell("cat; echo err >&2; exit 7");
  const auto output = communicate(child, std::string_view("hello\n"));
  EXPECT_EQ(exit_code(child), 7);
  EXPECT_EQ(output.out, "hello\n");
  EXPECT_EQ(output.err, "err\n");
}

// The end of a stream is a read of nothing: a value, not an error, and it stays so.
TEST(Pipe, TheEndOfTheStreamIsAReadOfNothingNotAnError) {
  platform::Child child = shell("printf abc");
  platform::Pipe& out = child.stdout_pipe();
  std::string text;
  char buffer[2];
  for (;;) {
    const platform::Result<std::size_t> got = out.read(buffer, sizeof buffer);
    ASSERT_TRUE(got) << got.error().message();
    if (got.value() == 0) break;
    text.append(buffer, got.value());
  }
  EXPECT_EQ(text, "abc");
  const platform::Result<std::size_t> again = out.read(buffer, sizeof buffer);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again.value(), 0U);
  EXPECT_EQ(exit_code(child), 0);
}

// Writing to a child that closed its input fails with the broken pipe, and the test
// program lives on: no signal ends it.
TEST(Pipe, WritingToAReaderThatHasGoneIsAnError) {
  platform::Child child = shell("exec <&-; echo closed; sleep 30");
  ASSERT_EQ(first_line(child.stdout_pipe()), "closed");
  const platform::Result<void> written = child.stdin_pipe().write_all(std::string(1 << 16, 'x'));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), std::errc::broken_pipe);
  EXPECT_TRUE(child.kill());
}

TEST(Process, WithoutInputTheChildReadsEndOfInput) {
  platform::Child child = shell("cat; echo done");
  EXPECT_EQ(communicate(child).out, "done\n");
}

TEST(Process, ExitBySignalIsMinusOne) {
  platform::Child child = shell("kill -9 $$");
  communicate(child);
  EXPECT_EQ(exit_code(child), -1);
}

TEST(Process, ProgramThatCannotStartGivesTheSystemError) {
  const auto child = platform::Child::spawn(
      {.program = "/nonexistent/zarn", .arguments = {}, .environment = {}, .inherit_stdin = false});
  ASSERT_FALSE(child.has_value());
  EXPECT_EQ(child.error(), std::errc::no_such_file_or_directory);
  EXPECT_NE(platform::describe_error(child.error()).find("(os error 2, kind: not found)"),
            std::string::npos);
}

#ifdef __linux__
// The child blocks no signal, whatever the starting thread blocks, and ignores none, although
// this process ignores the broken-pipe and file-size signals (as the suite does) and one a
// launcher left ignored.
TEST(Process, TheChildStartsWithNoSignalBlockedAndNoneIgnored) {
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  ::signal(SIGPIPE, SIG_IGN);
  const auto previous_xfsz = ::signal(SIGXFSZ, SIG_IGN);
  const auto previous_usr2 = ::signal(SIGUSR2, SIG_IGN);
  platform::Child child = shell("exec grep -E '^Sig(Blk|Ign):' /proc/self/status");
  ::signal(SIGUSR2, previous_usr2);
  ::signal(SIGXFSZ, previous_xfsz);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);

  std::istringstream lines(communicate(child).out);
  std::string name, blk, ign;
  lines >> name >> blk >> name >> ign;
  EXPECT_EQ(blk, "0000000000000000");
  EXPECT_EQ(ign, "0000000000000000");
}
#endif

TEST(Process, EnvironmentChangesApplyInOrder) {
  ::setenv("SUITE_PROCESS_TEST_VAR", "inherited", 1);
  platform::Child child = shell("echo \"[$SUITE_PROCESS_TEST_VAR][${SUITE_NEW-unset}][$HOME]\"",
                                {{"SUITE_PROCESS_TEST_VAR", std::nullopt},
                                 {"SUITE_NEW", "x"},
                                 {"SUITE_NEW", std::nullopt},
                                 {"HOME", "/sandbox"}});
  EXPECT_EQ(communicate(child).out, "[][unset][/sandbox]\n");
}

TEST(Process, ManyBytesOnOneStreamDoNotStall) {
  platform::Child child = shell("head -c 8388608 /dev/zero");
  const auto output = communicate(child);
  EXPECT_EQ(output.out.size(), 8388608u);
  EXPECT_TRUE(output.err.empty());
}

// A stream past the bound ends the writer (`yes` never ends by itself), and what the
// bound left out is counted, not kept; the other stream keeps what it had.
TEST(Process, OutputPastTheBoundEndsTheChildAndIsCountedNotKept) {
  platform::Child child = shell("echo err >&2; exec yes");
  const auto output = child.communicate(std::nullopt, Clock::now() + std::chrono::seconds(60),
                                        std::chrono::milliseconds(500), 4096);
  EXPECT_FALSE(output.timed_out);
  std::string kept;
  while (kept.size() < 4096)
    kept += "y\n";
  EXPECT_EQ(output.out, kept);
  EXPECT_GT(output.out_left_out, 0u);
  EXPECT_EQ(output.err, "err\n");
  EXPECT_EQ(output.err_left_out, 0u);
  EXPECT_EQ(exit_code(child), -1);  // ended by the suite, not by itself
}

// Output that reaches the bound exactly is all kept and ends nothing.
TEST(Process, OutputUpToTheBoundIsKeptWhole) {
  platform::Child child = shell("head -c 4096 /dev/zero; exit 3");
  const auto output = child.communicate(std::nullopt, Clock::now() + std::chrono::seconds(60),
                                        std::chrono::milliseconds(500), 4096);
  EXPECT_EQ(output.out, std::string(4096, '\0'));
  EXPECT_EQ(output.out_left_out, 0u);
  EXPECT_EQ(exit_code(child), 3);
}

TEST(Process, ChildClosingItsInputEarlyIsNoError) {
  platform::Child child = shell("exec 0<&-; echo closed");
  const std::string big(4 << 20, 'x');
  EXPECT_EQ(communicate(child, big).out, "closed\n");
}

TEST(Process, ALeftoverProcessHoldingThePipeIsReadOnlyBriefly) {
  platform::Child child = shell("sleep 30 & echo parent");
  const auto start = Clock::now();
  const auto output = communicate(child);
  EXPECT_EQ(output.out, "parent\n");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}

TEST(Process, DeadlineLeavesTheProcessRunning) {
  platform::Child child = shell("sleep 30");
  const auto output = child.communicate(std::nullopt, Clock::now() + std::chrono::milliseconds(100),
                                        std::chrono::milliseconds(100));
  EXPECT_TRUE(output.timed_out);
  EXPECT_TRUE(still_running(child));
  EXPECT_TRUE(child.kill());
  EXPECT_EQ(exit_code(child), -1);
}

TEST(Process, RunsOnTwoThreadsNeverHoldEachOthersPipes) {
  // A long run started at the same moment must not keep the short run's pipes open.
  for (int round = 0; round < 20; ++round) {
    std::optional<platform::Child> long_run;
    std::thread starter([&] { long_run = shell("sleep 5"); });
    platform::Child short_run = shell("echo quick");
    starter.join();
    const auto start = Clock::now();
    EXPECT_EQ(communicate(short_run).out, "quick\n");
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(400));
    (void)long_run->kill();
    (void)long_run->wait();
  }
}

// Alive and not merely waiting to be collected by whoever inherited it.
bool running(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t state = line.rfind(')');
  return state != std::string::npos && line.size() > state + 2 && line[state + 2] != 'Z';
}

// Processes killed outright are gone a moment later, not at once.
bool ends_soon(pid_t pid) {
  for (int i = 0; i < 500 && running(pid); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !running(pid);
}

// A shell that starts `sleep 30` in the background, prints its id, and goes on as
// `then` says; its first line of output is read.
struct WithSleeper {
  platform::Child child;
  pid_t sleeper = -1;
};
WithSleeper with_sleeper(const std::string& then) {
  WithSleeper run{shell("sleep 30 & echo $!; " + then)};
  run.sleeper = static_cast<pid_t>(std::stol(first_line(run.child.stdout_pipe())));
  return run;
}

TEST(ProcessGroups, AToolSignallingItsGroupReachesOnlyItsOwnProcesses) {
  // Were the child in this process's group, the test program would end here.
  platform::Child child = shell("kill -TERM 0; sleep 5");
  communicate(child);
  EXPECT_EQ(exit_code(child), -1);
}

TEST(ProcessGroups, KillEndsEverythingTheChildStarted) {
  WithSleeper run = with_sleeper("wait");
  const platform::Result<void> killed = run.child.kill();
  EXPECT_TRUE(killed) << (killed ? std::string() : killed.error().message());
  EXPECT_EQ(exit_code(run.child), -1);
  EXPECT_TRUE(ends_soon(run.sleeper));
}

TEST(ProcessGroups, DroppingAChildEndsWhatItLeftBehind) {
  pid_t sleeper = -1;
  {
    WithSleeper run = with_sleeper("exit 3");
    sleeper = run.sleeper;
    const auto output = communicate(run.child);
    EXPECT_EQ(exit_code(run.child), 3);
    EXPECT_FALSE(output.timed_out);
    EXPECT_TRUE(running(sleeper));  // the run is over; what it left is not, yet
  }
  EXPECT_TRUE(ends_soon(sleeper));
}

TEST(ProcessGroups, EndAllChildrenEndsEveryLiveGroupAndCanBeRepeated) {
  WithSleeper first = with_sleeper("wait");
  WithSleeper second = with_sleeper("wait");
  platform::end_all_children();
  platform::end_all_children();
  EXPECT_EQ(exit_code(first.child), -1);
  EXPECT_EQ(exit_code(second.child), -1);
  EXPECT_TRUE(ends_soon(first.sleeper));
  EXPECT_TRUE(ends_soon(second.sleeper));
  // A child started afterwards is not touched by the earlier calls.
  platform::Child later = shell("echo later");
  EXPECT_EQ(communicate(later).out, "later\n");
}

// The child leads its session, so it can leave neither its group (into this process's
// group, or any other) nor its session: ending its group always reaches it.
TEST(Process, TheChildCannotLeaveItsGroup) {
  platform::Child child = shell(
      "exec perl -e 'use POSIX; POSIX::setpgid(0, getpgrp(getppid())); print $!{EPERM} ? q(stayed) "
      ": q(joined); POSIX::setsid(); print $!{EPERM} ? q( stayed ) : q( left ), getpgrp(), "
      "qq(\\n)'");
  EXPECT_EQ(communicate(child).out, "stayed stayed " + std::to_string(child.id()) + "\n");
}

TEST(Process, DeadlineHoldsAfterTheChildHasClosedItsPipes) {
  platform::Child child = shell("exec >&- 2>&-; sleep 30");
  const auto start = Clock::now();
  const auto output = child.communicate(std::nullopt, start + std::chrono::milliseconds(300),
                                        std::chrono::milliseconds(100));
  EXPECT_TRUE(output.timed_out);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(still_running(child));
}

// Descriptors this process got without close-on-exec, as a shell's `exec 7>file` leaves
// them, never reach a child: it starts with its three streams alone.
TEST(Process, TheChildGetsOnlyItsThreeStreams) {
  const int inherited = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(inherited, 3);
  // One far above it too, where a loop over a few low numbers would not reach.
  const int high = ::fcntl(inherited, F_DUPFD, 900);
  // Another child alive meanwhile holds pipes and a process descriptor in this process.
  platform::Child other = shell("sleep 30");
  platform::Child child = shell("ls /proc/$$/fd");
  EXPECT_EQ(communicate(child).out, "0\n1\n2\n");
  ::close(inherited);
  if (high != -1) ::close(high);
}

// A child starts in a session of its own without a controlling terminal: /dev/tty cannot
// be opened, and the terminal's stop signals, which reach no session leader in an
// orphaned group, leave it running.
TEST(Process, TheChildHasNoTerminalAndTheTerminalStopsPassItBy) {
  using namespace std::chrono_literals;
  platform::Child child = shell(
      "ps -o sid= -p $$ | tr -d ' '; echo $$; (: </dev/tty) 2>/dev/null || echo no terminal; "
      "for s in TSTP TTIN TTOU; do kill -$s $$; done; echo continued");
  const auto output = child.communicate(std::nullopt, Clock::now() + 60s, 500ms);
  EXPECT_FALSE(output.timed_out);
  EXPECT_FALSE(output.wait_error) << output.wait_error.message();
  const std::string id = std::to_string(child.id());
  EXPECT_EQ(output.out, id + "\n" + id + "\nno terminal\ncontinued\n");
}

TEST(Process, AnyOtherStopIsWaitedOut) {
  using namespace std::chrono_literals;
  platform::Child child = shell("kill -STOP $$; echo continued");
  const pid_t pid = static_cast<pid_t>(child.id());
  // Continued once it has been seen stopped, as a user's `kill -CONT` would.
  std::thread continuer([pid] {
    for (;;) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      const std::size_t state = line.rfind(')');
      if (state == std::string::npos || line.size() <= state + 2 || line[state + 2] == 'T') break;
      std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(300ms);  // several looks see the stop meanwhile
    ::kill(pid, SIGCONT);
  });
  const auto output = child.communicate(std::nullopt, Clock::now() + 60s, 500ms);
  continuer.join();
  EXPECT_FALSE(output.timed_out);
  EXPECT_FALSE(output.wait_error) << output.wait_error.message();
  EXPECT_EQ(output.out, "continued\n");
}

}  // namespace

namespace {

// The calls that need the child's process, each made on a Child that was moved from.
struct MovedFromCall {
  const char* name;
  void (*call)(platform::Child&);
};
const MovedFromCall kMovedFromCalls[] = {
    {"id", [](platform::Child& child) { (void)child.id(); }},
    {"try_wait", [](platform::Child& child) { (void)child.try_wait(); }},
    {"wait", [](platform::Child& child) { (void)child.wait(); }},
    {"kill", [](platform::Child& child) { (void)child.kill(); }},
    {"communicate", [](platform::Child& child) { (void)communicate(child); }},
};

// Runs `call` on `child` in a death test's process, which leaves no core file behind.
void call_without_core_file(const MovedFromCall& call, platform::Child& child) {
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  call.call(child);
}

TEST(ProcessDeathTest, AMovedFromChildNamesTheMistakeOnEveryCallThatNeedsTheProcess) {
  platform::Child moved_from = shell("exit 3");
  platform::Child owner = std::move(moved_from);
  for (const MovedFromCall& call : kMovedFromCalls) {
    EXPECT_DEATH(call_without_core_file(call, moved_from),
                 "platform::Child: used after it was moved from")
        << call.name;
  }
  // The process went with the move, whole; a moved-from Child is destroyed quietly.
  EXPECT_EQ(exit_code(owner), 3);
}

using posix_test::open_descriptors;

TEST(Process, ThousandsOfRunsLeakNoDescriptor) {
  const std::size_t before = open_descriptors();
  for (int i = 0; i < 1000; ++i) {
    platform::Result<platform::Child> child = platform::Child::spawn(
        {.program = "/bin/true", .arguments = {}, .environment = {}, .inherit_stdin = false});
    ASSERT_TRUE(child.has_value()) << child.error().message();
    communicate(child.value(), std::string_view("input"));
    EXPECT_EQ(exit_code(child.value()), 0);
  }
  // Runs whose program cannot start must not leak their pipes either.
  for (int i = 0; i < 200; ++i) {
    EXPECT_FALSE(
        platform::Child::spawn(
            {.program = "/nonexistent", .arguments = {}, .environment = {}, .inherit_stdin = false})
            .has_value());
  }
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
