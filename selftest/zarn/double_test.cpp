// Quick checks that the test double breaks what its faults name, and that the
// production zarn ignores the fault variable.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string_view>
#include <thread>

#include "../double/faults.hpp"
#include "zarn_run.hpp"

namespace zarn_test {
namespace {

using testing::HasSubstr;
using testing::Not;
using namespace std::chrono_literals;

TEST(Double, WithoutFaultsBehavesLikeZarn) {
  TempHome home;
  const Result setup = Zarn(home, {"setup", "x"}).double_with("").run();
  EXPECT_EQ(setup.code, 0);
  EXPECT_THAT(setup.err, HasSubstr("READY:x"));
}

TEST(Double, RejectsAnUnknownFaultName) {
  TempHome home;
  const Result run = Zarn(home, {"setup", "x"}).double_with("setup_exit_1,no_such_fault").run();
  EXPECT_EQ(run.code, 2);
  EXPECT_THAT(run.err, HasSubstr("unknown fault 'no_such_fault'"));
}

TEST(Zarn, IgnoresTheFaultVariable) {
  TempHome home;
  const Result setup = Zarn(home, {"setup", "x"}).env("ZARN_DOUBLE_FAULT", "setup_exit_1").run();
  EXPECT_EQ(setup.code, 0);
}

std::string bytes_of(const std::filesystem::path& program) {
  std::ifstream file(program, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(std::filesystem::file_size(program)), '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// The faults live in the double alone: the production tool holds none of the double's
// names (its namespace, its variable, a fault's name), all of which the double holds. The
// faults named by one word (abort, linger, daemon) are words the system's libraries use too.
TEST(Zarn, HoldsNoneOfTheDoublesNames) {
  std::vector<std::string_view> names = {"zarn_double", "ZARN_DOUBLE_FAULT", "FaultyConsole",
                                         "FaultyStore"};
#define ZARN_FAULT_NAME(name, what) \
  if (std::string_view(#name).find('_') != std::string_view::npos) names.push_back(#name);
  ZARN_FAULTS(ZARN_FAULT_NAME)
#undef ZARN_FAULT_NAME
  const std::string tool = bytes_of(zarn_program());
  const std::string double_program_bytes = bytes_of(double_program());
  ASSERT_FALSE(tool.empty());
  for (const std::string_view name : names) {
    EXPECT_EQ(tool.find(name), std::string::npos) << name;
  }
  // Each fault's name, at least, is in the double: the look above can find one.
  for (const std::string_view name : std::vector(names.begin() + 4, names.end())) {
    EXPECT_NE(double_program_bytes.find(name), std::string::npos) << name;
  }
}

struct FaultCase {
  const char* fault;
  std::vector<std::string> arguments;
  int code;
  const char* in_out;  // expected on standard output ("" for nothing in particular)
  const char* in_err;  // expected on standard error
};

class SingleFault : public testing::TestWithParam<FaultCase> {};

TEST_P(SingleFault, BreaksItsBehaviour) {
  TempHome home;
  Zarn(home, {"setup", "there"}).run();
  const FaultCase& c = GetParam();
  const Result run = Zarn(home, c.arguments).double_with(c.fault).input("body\n").run();
  EXPECT_EQ(run.code, c.code) << run.err;
  EXPECT_THAT(run.out, HasSubstr(c.in_out));
  EXPECT_THAT(run.err, HasSubstr(c.in_err));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SingleFault,
    testing::Values(
        FaultCase{"setup_exit_1", {"setup", "x"}, 1, "", "READY:x"},
        FaultCase{"ready_on_stdout", {"setup", "x"}, 0, "READY:x", ""},
        FaultCase{"stop_all_exit_1", {"stop", "--all"}, 1, "", "STOPPED:all"},
        FaultCase{"deliver_exit_2", {"deliver", "there", "me"}, 2, "", "SENT:there"},
        FaultCase{"deliver_missing_exit_2", {"deliver", "nowhere", "me"}, 2, "", "NO_PERCH:"},
        FaultCase{"sent_on_stdout", {"deliver", "there", "me"}, 0, "SENT:there", ""},
        FaultCase{"resolution_exit_2", {"reboot"}, 2, "", "Could not determine your perch"},
        FaultCase{"resume_exit_1", {"session-resume"}, 1, "there", ""},
        FaultCase{"live_lowercase_usage", {"live", "commune", "hello"}, 1, "", "usage:"},
        FaultCase{"signoff_rejects_true", {"live", "signoff", "true"}, 2, "", "Usage:"}));

// Faults that apply where a line, an error or an exit status passes are keyed by the command
// that passes it: each leaves alone what a look-alike command (or the same command called
// otherwise) writes and answers.
struct SparedCase {
  const char* fault;
  std::vector<std::string> arguments;
  int code;
  const char* on_err;  // still on standard error, and not on standard output
  const char* absent;  // on neither stream (nullptr: nothing in particular)
};

class FaultSpares : public testing::TestWithParam<SparedCase> {};

TEST_P(FaultSpares, WhatItDoesNotName) {
  TempHome home;
  Zarn(home, {"setup", "there"}).run();
  Zarn(home, {"setup", "here"}).run();
  const SparedCase& c = GetParam();
  const Result run = Zarn(home, c.arguments).double_with(c.fault).input("body\n").run();
  EXPECT_EQ(run.code, c.code) << run.err;
  EXPECT_THAT(run.err, HasSubstr(c.on_err));
  if (*c.on_err != '\0') {
    EXPECT_THAT(run.out, Not(HasSubstr(c.on_err)));
  }
  if (c.absent != nullptr) {
    EXPECT_THAT(run.out + run.err, Not(HasSubstr(c.absent)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultSpares,
    testing::Values(
        SparedCase{"sent_on_stdout", {"live", "commune", "there", "hi"}, 0, "SENT:here", nullptr},
        SparedCase{"deliver_exit_2", {"send", "there", "me"}, 0, "SENT:there", nullptr},
        SparedCase{
            "deliver_missing_exit_2", {"send", "nowhere", "me"}, 1, "NO_PERCH:nowhere", nullptr},
        SparedCase{"deliver_missing_silent", {"deliver", "nowhere", "me"}, 1, "", "NO_PERCH:"},
        SparedCase{
            "normal_send_exit_1", {"send", "there", "me", "--deferred"}, 0, "SENT:there", nullptr},
        SparedCase{"stop_all_exit_1", {"stop", "here"}, 0, "STOPPED:here", nullptr},
        SparedCase{"setup_exit_1", {"reboot", "x"}, 0, "READY:x", nullptr},
        SparedCase{"deliver_no_send_hint",
                   {"deliver", "there"},
                   1,
                   "Could not determine your perch: ",
                   "zarn send"},
        SparedCase{"resolution_silent",
                   {"deliver", "there"},
                   1,
                   "zarn: no identity\nName the sender (zarn deliver <to> <from>), or use zarn "
                   "send <to> <from>.",
                   "Could not determine"}));

// A poller's own "STOPPED:<id>" says its perch was stopped by someone else: no confirmation
// of a stop, so the fault that moves those leaves it where it is.
TEST(Double, StoppedOnStdoutSparesThePollersNotice) {
  TempHome home;
  platform::Child poller =
      Zarn(home, {"poll", "p", "--setup"}).double_with("stopped_on_stdout").start();
  ASSERT_TRUE(wait_for_file(home.perch("p") / "ready"));
  const Result stop = Zarn(home, {"stop", "p"}).double_with("stopped_on_stdout").run();
  EXPECT_EQ(stop.out, "STOPPED:p\n");
  const Result poll = finish(poller, 10s);
  EXPECT_EQ(poll.code, 0);
  EXPECT_EQ(poll.out, "");
  EXPECT_THAT(poll.err, HasSubstr("STOPPED:p"));
}

TEST(Double, ListHintOnStdout) {
  TempHome home;
  const Result run = Zarn(home, {"list"}).double_with("list_hint_on_stdout").run();
  EXPECT_EQ(run.code, 0);
  EXPECT_THAT(run.out, HasSubstr("No online listeners."));
  EXPECT_THAT(run.err, Not(HasSubstr("No online listeners.")));
}

TEST(Double, ResolutionSilentDropsTheMessage) {
  TempHome home;
  const Result run = Zarn(home, {"reboot"}).double_with("resolution_silent").run();
  EXPECT_EQ(run.code, 1);
  EXPECT_THAT(run.err, Not(HasSubstr("Could not determine your perch")));
}

TEST(Double, SetupNoReadyLeavesNoMarker) {
  TempHome home;
  EXPECT_EQ(Zarn(home, {"setup", "x"}).double_with("setup_no_ready").run().code, 0);
  EXPECT_TRUE(fs::exists(home.perch("x") / "info.json"));
  EXPECT_FALSE(fs::exists(home.perch("x") / "ready"));
}

TEST(Double, AbortDiesByASignal) {
  TempHome home;
  const Result run = Zarn(home, {"setup", "x"}).double_with("abort").run();
#ifdef _WIN32
  EXPECT_EQ(run.code, 3);
#else
  EXPECT_EQ(run.code, -1);
#endif
  EXPECT_FALSE(fs::exists(home.path() / ".qmr"));
}

TEST(Double, FloodWritesEightMebibytesAndNoError) {
  TempHome home;
  const Result run = Zarn(home, {"setup", "x"}).double_with("flood_stdout").run();
  EXPECT_EQ(run.out.size(), 8u * 1024 * 1024);
  EXPECT_EQ(run.err, "");
}

TEST(Double, InvalidUtf8SurroundsTheTokens) {
  TempHome home;
  const Result run = Zarn(home, {"setup", "x"}).double_with("stderr_invalid_utf8").run();
  EXPECT_EQ(run.code, 0);
  EXPECT_THAT(run.err, HasSubstr("\xff\xfeREADY:x\xc3"));
}

TEST(Double, ClosedInputStillLetsTheRunEnd) {
  TempHome home;
  Zarn(home, {"setup", "x"}).run();
  // More than a pipe holds, so a writer would block if nobody read or closed it.
  const Result run = Zarn(home, {"deliver", "x", "me"})
                         .double_with("close_stdin")
                         .input(std::string(4 * 1024 * 1024, 'z'))
                         .run();
  EXPECT_EQ(run.code, 0);
  platform::Child poller = Zarn(home, {"poll", "x", "--once"}).start();
  EXPECT_EQ(finish(poller, 10s).out, "\n__REPLY_TO__:me\n");
}

TEST(Double, GrandchildHoldsStandardOutputAfterTheExit) {
  TempHome home;
  platform::Child run = Zarn(home, {"setup", "x"}).double_with("stdout_grandchild").start();
  // Reading stops only when the drain time after the exit runs out: the pipe stays open.
  const auto started = std::chrono::steady_clock::now();
  const Result result = finish(run, 20s, 2000ms);
  EXPECT_EQ(result.code, 0);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1900ms);
  EXPECT_THAT(result.err, HasSubstr("READY:x"));
}

// The poller breaks too: the reference one never ends on deferred messages alone.
TEST(Double, DeferredWakesEndsThePollerEarly) {
  TempHome home;
  platform::Child poller =
      Zarn(home, {"poll", "p", "--setup", "--once"}).double_with("deferred_wakes").start();
  ASSERT_TRUE(wait_for_file(home.perch("p") / "ready"));
  std::this_thread::sleep_for(500ms);
  Zarn(home, {"send", "p", "n", "--deferred"}).double_with("deferred_wakes").input("D\n").run();
  EXPECT_EQ(finish(poller, 10s).out, "D\n__REPLY_TO__:n\n");
}

// The fault breaks the poller's side too: it no longer looks at its inbox unwoken.
TEST(Double, SendNoWakeLeavesThePollerWaiting) {
  TempHome home;
  platform::Child poller =
      Zarn(home, {"poll", "p", "--setup", "--once"}).double_with("send_no_wake").start();
  ASSERT_TRUE(wait_for_file(home.perch("p") / "ready"));
  std::this_thread::sleep_for(500ms);
  Zarn(home, {"send", "p", "n"}).double_with("send_no_wake").input("R\n").run();
  std::this_thread::sleep_for(1000ms);
  const auto look = poller.try_wait();
  EXPECT_TRUE(look && !look.value()) << "the poll ended, or could not be looked at";
  Zarn(home, {"stop", "p"}).run();
  EXPECT_EQ(finish(poller, 10s).out, "");
}

// With the rescan off, a message that woke no one (its wake-up failed) stays unseen: the
// poller waits on, and ends only when stopped, having handed out nothing.
TEST(Double, PollNoRescanLeavesAMessageThatWokeNoOne) {
  TempHome home;
  platform::Child poller =
      Zarn(home, {"poll", "p", "--setup", "--once"}).double_with("poll_no_rescan").start();
  ASSERT_TRUE(wait_for_file(home.perch("p") / "ready"));
  std::this_thread::sleep_for(500ms);
  Zarn(home, {"send", "p", "n"}).double_with("wake_fails").input("R\n").run();
  std::this_thread::sleep_for(1000ms);  // several rescans of a poller that had them
  const auto look = poller.try_wait();
  EXPECT_TRUE(look && !look.value()) << "the poll ended, or could not be looked at";
  EXPECT_EQ(home.inbox_entries("p"), 1u);
  Zarn(home, {"stop", "p"}).run();
  EXPECT_EQ(finish(poller, 10s).out, "");
}

TEST(Double, PollStoredBareHidesAStoredMessage) {
  TempHome home;
  Zarn(home, {"setup", "p"}).run();
  Zarn(home, {"deliver", "p", "sender2"}).input("spooled message\n").run();
  platform::Child poller =
      Zarn(home, {"poll", "p", "--once"}).double_with("poll_stored_bare").start();
  const Result poll = finish(poller, 10s);
  EXPECT_EQ(poll.code, 0);
  EXPECT_THAT(poll.out, Not(HasSubstr("spooled message")));
  EXPECT_THAT(poll.out, Not(HasSubstr("__REPLY_TO__")));
}

}  // namespace
}  // namespace zarn_test
