// Processes that left their tool's group are found by the directory they name (their
// environment, working directory or root), ended with it and collected. Each test runs in a child
// process of its own, which becomes the reaper of its descendants' orphans as the suite does.
#include "platform/descendants.hpp"

#ifdef __linux__
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/process.hpp"

namespace {

constexpr const char* kDir = "/tmp/descendants-test-home";

// The state letter of a process ('Z': ended, not collected), or 0 when there is no such
// process any more.
char state_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t name_end = line.rfind(')');
  return name_end != std::string::npos && line.size() > name_end + 2 ? line[name_end + 2] : 0;
}

// Runs a tool through the shell with `variable` set to `value`; the tool prints the id of
// a process it leaves in a session of its own, and ends. Gives that id.
pid_t left_behind_by(const std::string& script, const std::string& variable,
                     const std::string& value) {
  platform::Result<platform::Child> tool =
      platform::Child::spawn({.program = "/bin/sh",
                              .arguments = {"-c", script},
                              .environment = {{variable, value}},
                              .inherit_stdin = false});
  if (!tool) return -1;
  std::string line;
  char c = 0;
  for (;;) {
    const platform::Result<std::size_t> got = tool.value().stdout_pipe().read(&c, 1);
    if (!got || got.value() != 1 || c == '\n') break;
    line.push_back(c);
  }
  const pid_t left = static_cast<pid_t>(std::atol(line.c_str()));
  // Out of the tool's group before the tool is ended with its group.
  for (int i = 0; i < 500 && left > 0 && ::getsid(left) != left; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  (void)tool.value().wait();
  return left;
}

// In a child process of its own: a failed expectation ends it with a message and 1.
#define REQUIRE(condition, message)                               \
  do {                                                            \
    if (!(condition)) {                                           \
      std::fprintf(stderr, "%s\n", std::string(message).c_str()); \
      std::_Exit(1);                                              \
    }                                                             \
  } while (false)

struct LeftBehind {
  const char* name;
  const char* script;             // prints the id of the process it leaves, then ends
  bool changes_its_root = false;  // the daemon makes a directory below kDir its root
};

// Whether a process of this test may change its root (it runs as root, or has the right
// to): a child tries it on "/" and says.
bool may_change_root() {
  const pid_t child = ::fork();
  if (child == 0) std::_Exit(::chroot("/") == 0 ? 0 : 1);
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Whether the root of `pid` is, within 10 s, the directory `root`.
bool rooted_in(pid_t pid, const std::filesystem::path& root) {
  for (int i = 0; i < 1000; ++i) {
    std::error_code error;
    if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/root", error) == root)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::ostream& operator<<(std::ostream& out, const LeftBehind& c) {
  return out << c.name;
}

class DaemonOfATool : public testing::TestWithParam<LeftBehind> {};

// Ending the tool's group does not reach the daemon; ending what names its directory does,
// and the daemon is collected, not left a zombie.
TEST_P(DaemonOfATool, IsEndedByTheDirectoryItNames) {
  const LeftBehind& c = GetParam();
  if (c.changes_its_root && !may_change_root())
    GTEST_SKIP() << "changing a process's root needs privileges this test does not have";
  EXPECT_EXIT(
      {
        platform::keep_descendants();
        const pid_t daemon = left_behind_by(c.script, "HOME", kDir);
        REQUIRE(daemon > 0, "the tool left no daemon");
        REQUIRE(!c.changes_its_root || rooted_in(daemon, std::string(kDir) + "/root"),
                "the daemon did not make its root below the directory");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        REQUIRE(state_of(daemon) != 0 && state_of(daemon) != 'Z',
                "the daemon did not outlive its tool's group");
        platform::end_descendants_naming(kDir);
        const char state = state_of(daemon);
        ::kill(daemon, SIGKILL);
        std::error_code ignored;
        std::filesystem::remove_all(kDir, ignored);
        REQUIRE(state == 0, "the daemon is still there, state " + std::string(1, state));
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Ways, DaemonOfATool,
                         testing::Values(LeftBehind{"new_session", "setsid sleep 300 & echo $!"},
                                         LeftBehind{"double_fork_with_its_parent_alive",
                                                    "setsid sh -c 'sleep 300 & echo $!; wait' &"},
                                         // Found by its working directory alone.
                                         LeftBehind{"environment_cleared_working_in_it",
                                                    "mkdir -p \"$HOME/work\" && cd \"$HOME/work\" "
                                                    "&& { setsid env -i sleep 300 & echo $!; }"},
                                         // Found by its root alone: its environment is empty
                                         // and it works outside the directory.
                                         LeftBehind{"environment_cleared_rooted_in_it",
                                                    "mkdir -p \"$HOME/root\" && cd / && "
                                                    "{ setsid env -i perl -e 'chroot $ARGV[0] or "
                                                    "die; sleep 300' \"$HOME/root\" & echo $!; }",
                                                    true}),
                         [](const testing::TestParamInfo<LeftBehind>& param) {
                           return param.param.name;
                         });

struct NamedIn {
  const char* name;
  const char* variable;
  std::string value;
  bool ended;
};

std::ostream& operator<<(std::ostream& out, const NamedIn& c) {
  return out << c.name;
}

class Environment : public testing::TestWithParam<NamedIn> {};

// The directory or a path below it, in any variable; a name that merely begins the same
// way is another directory.
TEST_P(Environment, NamesTheDirectoryOrNot) {
  const NamedIn& c = GetParam();
  EXPECT_EXIT(
      {
        platform::keep_descendants();
        const pid_t daemon = left_behind_by("setsid sleep 300 & echo $!", c.variable, c.value);
        REQUIRE(daemon > 0, "the tool left no daemon");
        platform::end_descendants_naming(kDir);
        const bool ended = state_of(daemon) == 0;
        ::kill(daemon, SIGKILL);
        REQUIRE(ended == c.ended, ended ? "ended" : "not ended");
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, Environment,
    testing::Values(NamedIn{"home", "HOME", kDir, true},
                    NamedIn{"below_it", "QMR_HOME", std::string(kDir) + "/.qmr", true},
                    NamedIn{"another_variable", "SOMEWHERE", kDir, true},
                    NamedIn{"same_beginning", "HOME", std::string(kDir) + "-other", false},
                    NamedIn{"above_it", "HOME", "/tmp", false}),
    [](const testing::TestParamInfo<NamedIn>& param) { return param.param.name; });

// A Child's process that has ended is its owner's to collect: collecting adopted orphans
// never takes its status.
TEST(AdoptedOrphans, AreCollectedButAChildsStatusStaysWithItsOwner) {
  EXPECT_EXIT(
      {
        platform::keep_descendants();
        platform::Result<platform::Child> child =
            platform::Child::spawn({.program = "/bin/sh",
                                    .arguments = {"-c", "exit 7"},
                                    .environment = {},
                                    .inherit_stdin = false});
        REQUIRE(child.has_value(), child ? "" : child.error().message());
        const pid_t pid = static_cast<pid_t>(child.value().id());
        for (int i = 0; i < 500 && state_of(pid) != 'Z'; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        REQUIRE(state_of(pid) == 'Z', "the child did not end");
        platform::end_descendants_naming(kDir);
        const platform::Result<platform::ExitStatus> status = child.value().wait();
        REQUIRE(status && status.value().code == 7,
                "the status was taken: " + (status ? "code " + std::to_string(status.value().code)
                                                   : status.error().message()));
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
#endif
