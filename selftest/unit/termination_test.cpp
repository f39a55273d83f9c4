// Who sent a signal decides what it does: from one of the process's own tools (or what
// they started) it is the tool's affair and changes nothing; from anyone else it is a
// request that cleans up and ends the process by that signal. Each case runs in a child
// process of its own, which starts the tool as the suite does.
#include "platform/termination.hpp"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/descendants.hpp"
#include "platform/process.hpp"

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
        // The tool has ended when its daemon signals; the daemon came back to the process.
        Sender{"a_daemon_of_the_tool",
               "setsid sh -c 'sleep 0.2; kill -ALRM $SUITE_PID; echo sent' &", true, 0},
        // Without the reaper the daemon belongs to the system's first process: someone else.
        Sender{"a_process_that_is_no_descendant",
               "setsid sh -c 'sleep 0.2; kill -USR1 $SUITE_PID; echo sent' &", false, SIGUSR1},
        Sender{"a_quit_from_someone_else",
               "setsid sh -c 'sleep 0.2; kill -QUIT $SUITE_PID; echo sent' &", false, SIGQUIT}),
    [](const testing::TestParamInfo<Sender>& param) { return param.param.name; });

}  // namespace
