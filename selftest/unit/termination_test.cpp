// Who sent a signal decides what it does: from one of the process's own tools (or what
// they started) it is the tool's affair and changes nothing; from anyone else it is a
// request that cleans up and ends the process by that signal. Each case runs in a child
// process of its own, which starts the tool as the suite does.
#include "platform/termination.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/descendants.hpp"
#include "platform/launch_state.hpp"
#include "platform/process.hpp"
#include "sanitizers.hpp"

namespace {

struct Sender {
  const char* name;
  // Sends the signal to $SUITE_PID and prints a line once it has; the tool then ends.
  const char* script;
  bool reaper;  // whether orphans come back to the process (the suite is a subreaper)
  int ends_by;  // the signal the process dies by, 0 when the signal changes nothing
};

std::ostream& operator<<(std::ostream& out, const Sender& c) {
  return out << c.name;
}

class SignalSender : public testing::TestWithParam<Sender> {};

// The tool's line is read on the only thread that takes the signals, so the signal has
// been handled when the line arrives: whether it was taken for a request is known then.
TEST_P(SignalSender, DecidesWhetherTheSignalIsARequest) {
  const Sender& c = GetParam();
  const auto body = [&c] {
    if (c.reaper) platform::keep_descendants();
    if (!platform::clean_up_on_termination_request([] {})) std::_Exit(2);
    platform::Result<platform::Child> tool =
        platform::Child::spawn({.program = "/bin/sh",
                                .arguments = {"-c", c.script},
                                .environment = {{"SUITE_PID", std::to_string(::getpid())}},
                                .inherit_stdin = false});
    if (!tool) std::_Exit(2);
    char byte = 0;
    for (;;) {
      const platform::Result<std::size_t> got = tool.value().stdout_pipe().read(&byte, 1);
      if (!got || got.value() != 1 || byte == '\n') break;
    }
    (void)tool.value().wait();
    if (!platform::termination_requested()) std::_Exit(0);
    // Taken for a request: the clean-up ends the process by the signal at once.
    std::this_thread::sleep_for(std::chrono::seconds(30));
    std::_Exit(3);
  };
  if (c.ends_by == 0)
    EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
  else
    EXPECT_EXIT(body(), testing::KilledBySignal(c.ends_by), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, SignalSender,
    testing::Values(
        Sender{"the_tool", "kill -USR1 $SUITE_PID; echo sent", true, 0},
        Sender{"the_tool_twice_with_termination",
               "kill -TERM $SUITE_PID; kill -TERM $SUITE_PID; echo sent", true, 0},
        // Alive while the signal is judged: one that its own parent has collected by then
        // is no longer known (where handlers are put off, as under the thread sanitizer).
        Sender{"a_process_the_tool_started", "sh -c 'kill -USR2 $SUITE_PID; echo sent; sleep 1'",
               true, 0},
        // However deep below the tool (the walk up the parents once stopped at 64).
        Sender{"a_process_70_deep",
               "d() { if [ $1 -gt 0 ]; then d $(($1 - 1)) & wait; else kill -USR1 $SUITE_PID; "
               "echo sent; fi; }; d 70",
               true, 0},
        // The tool has ended when its daemon signals; the daemon came back to the process.
        Sender{"a_daemon_of_the_tool",
               "setsid sh -c 'sleep 0.2; kill -ALRM $SUITE_PID; echo sent' &", true, 0},
        // Without the reaper the daemon belongs to the system's first process: someone else.
        Sender{"a_process_that_is_no_descendant",
               "setsid sh -c 'sleep 0.2; kill -USR1 $SUITE_PID; echo sent' &", false, SIGUSR1},
        Sender{"a_quit_from_someone_else",
               "setsid sh -c 'sleep 0.2; kill -QUIT $SUITE_PID; echo sent' &", false, SIGQUIT}),
    [](const testing::TestParamInfo<Sender>& param) { return param.param.name; });

// Every signal number the system has, from a tool, from a daemon the tool left (which comes
// back to the process as its subreaper) and from a live process that is no descendant. From
// the first two nothing changes; from the third a signal whose default ends the process is
// a request (clean up, die by it), a stop signal stops it, and the rest change nothing.
enum class From { tool, daemon, outside };
enum class Outcome { nothing, dies, stops };

struct SignalRow {
  int number;
  From from;
  Outcome outcome;
};

std::string signal_name(int number) {
  if (number >= SIGRTMIN && number <= SIGRTMAX)
    return "RTMIN_plus_" + std::to_string(number - SIGRTMIN);
  const char* abbreviation = ::sigabbrev_np(number);
  return abbreviation != nullptr ? std::string("SIG") + abbreviation
                                 : "signal_" + std::to_string(number);
}

std::ostream& operator<<(std::ostream& out, const SignalRow& row) {
  return out << signal_name(row.number);
}

// What a signal from outside does to a process set up as the suite sets itself up.
Outcome from_outside(int number) {
  switch (number) {
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
      return Outcome::stops;
    case SIGPIPE:  // ignored: a write error instead
    case SIGXFSZ:
    case SIGCHLD:  // by default nothing, or a continue
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:
      return Outcome::nothing;
    default:
      return Outcome::dies;
  }
}

std::vector<SignalRow> every_signal() {
  std::vector<SignalRow> rows;
  for (const From from : {From::tool, From::daemon, From::outside}) {
    for (int number = 1; number <= SIGRTMAX; ++number) {
      if (number == SIGKILL || number == SIGSTOP) continue;  // cannot be handled
      // The C library keeps the numbers below the real-time ones for itself, and ignores
      // them from another process.
      const bool runtime_own = number > SIGSYS && number < SIGRTMIN;
      const Outcome outcome =
          from == From::outside && !runtime_own ? from_outside(number) : Outcome::nothing;
      rows.push_back({number, from, outcome});
    }
  }
  return rows;
}

const char* const kFromNames[] = {"from_a_tool", "from_its_daemon", "from_outside"};

// The process as the suite sets itself up, and its tool; a sender's line says the signal
// went. Exits 0 when the signal changed nothing.
[[noreturn]] void run_as_the_suite(const SignalRow& row) {
  platform::undo_launcher_leftovers();
  if (row.from != From::outside) platform::keep_descendants();
  if (!platform::clean_up_on_termination_request([] {})) std::_Exit(2);
  const std::string send = "kill -" + std::to_string(row.number) + " $SUITE_PID; echo sent";
  const std::string script =
      row.from == From::tool ? send : "setsid sh -c 'sleep 0.2; " + send + "; sleep 1' &";
  platform::Result<platform::Child> tool =
      platform::Child::spawn({.program = "/bin/sh",
                              .arguments = {"-c", script},
                              .environment = {{"SUITE_PID", std::to_string(::getpid())}},
                              .inherit_stdin = false});
  if (!tool) std::_Exit(2);
  char byte = 0;
  for (;;) {
    const platform::Result<std::size_t> got = tool.value().stdout_pipe().read(&byte, 1);
    if (!got || got.value() != 1 || byte == '\n') break;
  }
  // A request ends the process from its own thread; one that changed nothing lets this
  // line go on. The wait gives a request's clean-up time to end it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::_Exit(platform::termination_requested() ? 3 : 0);
}

class EverySignal : public testing::TestWithParam<SignalRow> {};

TEST_P(EverySignal, ChangesNothingFromTheSuitesOwnAndKeepsItsMeaningFromOutside) {
  const SignalRow& row = GetParam();
  if (row.outcome != Outcome::stops) {
    if (row.outcome == Outcome::nothing)
      EXPECT_EXIT(run_as_the_suite(row), testing::ExitedWithCode(0), "");
    else
      EXPECT_EXIT(run_as_the_suite(row), testing::KilledBySignal(row.number), "");
    return;
  }
  // Stopped: seen stopped, continued, and then it goes on as if nothing had come.
  const pid_t pid = ::fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) run_as_the_suite(row);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
  EXPECT_TRUE(WIFSTOPPED(status)) << status;
  ::kill(pid, SIGCONT);
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

INSTANTIATE_TEST_SUITE_P(Table, EverySignal, testing::ValuesIn(every_signal()),
                         [](const testing::TestParamInfo<SignalRow>& param) {
                           return std::string(kFromNames[static_cast<int>(param.param.from)]) +
                                  "_" + signal_name(param.param.number);
                         });

// A fault the process runs into, or an abort of its own, still ends it at once, by the
// disposition it had before (here one that exits with 9, as a sanitizer's report would
// end it), never through the clean-up of a request (which exits with 7 here). Under a
// sanitizer, its runtime reports the fault first and ends the process with its own status.
bool ended_by_the_previous_disposition(int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 9) return true;
  return selftest::kUnderASanitizer && WIFEXITED(status) && WEXITSTATUS(status) != 0 &&
         WEXITSTATUS(status) != 2 && WEXITSTATUS(status) != 7;
}

extern "C" void exit_with_9(int /*signal_number*/) {
  std::_Exit(9);
}

TEST(RealCrash, StillEndsTheProcess) {
  const auto set_up = [] {
    platform::undo_launcher_leftovers();
    for (const int fault : {SIGABRT, SIGSEGV})
      ::signal(fault, exit_with_9);
    if (!platform::clean_up_on_termination_request([] { std::_Exit(7); })) std::_Exit(2);
  };
  EXPECT_EXIT(
      {
        set_up();
        std::abort();
      },
      ended_by_the_previous_disposition, "");
  EXPECT_EXIT(
      {
        set_up();
        volatile std::uintptr_t nowhere = 0;
        *reinterpret_cast<volatile int*>(nowhere) = 1;
        std::_Exit(0);
      },
      ended_by_the_previous_disposition, "");
}

}  // namespace
