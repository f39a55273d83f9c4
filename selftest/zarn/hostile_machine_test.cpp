// zarn on a damaged or hostile machine: broken pipes, size and descriptor limits, inboxes it
// may not list, pollers it cannot see, failing disks and what killed commands leave behind.
// None of it may lose, repeat or forge a message, or make a command report the wrong outcome.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif
#include <functional>
#include <thread>

#include "platform/thread.hpp"
#include "zarn_run.hpp"

namespace zarn_test {
namespace {

using testing::HasSubstr;
using testing::Not;
using namespace std::chrono_literals;

#ifndef _WIN32

// A lock on a file held by this test process, as a live zarn would hold it.
class HeldLock {
 public:
  explicit HeldLock(const fs::path& file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) throw std::runtime_error("cannot lock");
  }
  ~HeldLock() { ::close(fd_); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int fd_;
};

// The exit code of a child whose pipes the test closed; it is killed after 20 s.
int wait_bounded(platform::Child& child) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto look = child.try_wait();
    if (!look) throw std::system_error(look.error(), "cannot wait for zarn");
    if (look.value()) return look.value()->code;
    std::this_thread::sleep_for(5ms);
  }
  (void)child.kill();
  (void)child.wait();
  throw std::runtime_error("zarn outlasted its time limit");
}

struct BrokenStreamCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string body;
  // What must hold once the command has run: its work is done.
  std::function<void(const TempHome&)> done;
};

class CommandWithBrokenStreams : public testing::TestWithParam<BrokenStreamCase> {};

// Both output streams lead into pipes whose reader has gone by the time the command writes
// its confirmation: the command still ends with exit 0, not by SIGPIPE, since its work is
// done and a caller that retries on failure would do it twice.
TEST_P(CommandWithBrokenStreams, ExitsZeroHavingDoneItsWork) {
  TempHome home;
  Zarn(home, {"setup", "p"}).run();
  Zarn(home, {"setup", "boss"}).run();
  Zarn(home, {"deliver", "boss", "p"}).input("to answer\n").run();  // lets boss reply to p
  // The shell waits for a line before it starts zarn, so the pipes are closed by then.
  platform::Child child = Zarn(home, GetParam().arguments).before_exec("read go").start();
  child.stdout_pipe().close();
  child.stderr_pipe().close();
  ASSERT_TRUE(child.stdin_pipe().write_all("go\n" + GetParam().body));
  child.stdin_pipe().close();
  EXPECT_EQ(wait_bounded(child), 0) << "-1: ended by a signal";
  GetParam().done(home);
}

void message_waits_for_p(const TempHome& home) {
  EXPECT_EQ(poll_once(home, "p"), "hello\n__REPLY_TO__:boss\n");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandWithBrokenStreams,
    testing::Values(
        BrokenStreamCase{"Send", {"send", "p", "boss"}, "hello\n", message_waits_for_p},
        BrokenStreamCase{"Deliver", {"deliver", "p", "boss"}, "hello\n", message_waits_for_p},
        BrokenStreamCase{"Reply", {"reply", "p", "boss"}, "hello\n", message_waits_for_p},
        BrokenStreamCase{
            "Setup",
            {"setup", "fresh"},
            "",
            [](const TempHome& home) { EXPECT_TRUE(fs::exists(home.perch("fresh") / "ready")); }},
        BrokenStreamCase{"Stop",
                         {"stop", "p"},
                         "",
                         [](const TempHome& home) { EXPECT_FALSE(fs::exists(home.perch("p"))); }},
        BrokenStreamCase{"StopAll",
                         {"stop", "--all"},
                         "",
                         [](const TempHome& home) {
                           EXPECT_EQ(home.names_in(".qmr/zarnery"), std::vector<std::string>{});
                         }}),
    [](const auto& test) { return std::string(test.param.name); });

// A confirmation that fails on a full device is no failure of the work either.
TEST(CommandWithBrokenStreams, SetupWhoseReadyLineCannotBeWrittenExitsZero) {
  TempHome home;
  const Result setup = Zarn(home, {"setup", "p"}).redirect_output("2>/dev/full").run();
  EXPECT_EQ(setup.code, 0);
  EXPECT_TRUE(fs::exists(home.perch("p") / "ready"));
}

// Past the file size limit a write fails instead of killing the sender: it says so, exits 1
// (nothing was stored) and leaves no temporary file in the inbox.
TEST(SendPastTheFileSizeLimit, FailsAndLeavesNothingBehind) {
  TempHome home;
  Zarn(home, {"setup", "p"}).run();
  const Result send =
      Zarn(home, {"send", "p", "boss"}).before_exec("ulimit -f 0").input("hello\n").run();
  EXPECT_EQ(send.code, 1) << "-1: ended by a signal";
  EXPECT_THAT(send.err, HasSubstr(std::generic_category().message(EFBIG)));
  EXPECT_THAT(send.err, Not(HasSubstr("SENT:")));
  EXPECT_EQ(home.names_in(".qmr/zarnery/p/inbox"), std::vector<std::string>{});
}

struct UnlistableCase {
  const char* name;
  fs::perms inbox_mode;
  const char* limit;  // shell commands run before zarn
  const char* reason;
  const char* listed;  // what list says of the perch: a count it took, or none
};

class UnlistableInbox : public testing::TestWithParam<UnlistableCase> {};

// A poller that cannot list its inbox says so at once and exits 1, instead of waiting for
// ever beside the messages; list shows no count it could not take.
TEST_P(UnlistableInbox, IsAnErrorNamingItAndNoCount) {
  TempHome home;
  Zarn(home, {"setup", "p"}).run();
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(Zarn(home, {"send", "p", "boss"}).input("waiting\n").run().code, 0);
  home.hand_to_unprivileged_user();
  fs::permissions(home.perch("p") / "inbox", GetParam().inbox_mode);
  platform::Child poller = Zarn(home, {"poll", "p", "--once"})
                               .before_exec(GetParam().limit)
                               .as_unprivileged_user()
                               .start();
  const Result poll = finish(poller, 20s);
  const Result list = Zarn(home, {"list", "--all", "--verbose"})
                          .before_exec(GetParam().limit)
                          .as_unprivileged_user()
                          .run();
  fs::permissions(home.perch("p") / "inbox", fs::perms::owner_all);
  EXPECT_EQ(poll.code, 1);
  EXPECT_THAT(poll.err, HasSubstr("cannot list the inbox"));
  EXPECT_THAT(poll.err, HasSubstr((home.perch("p") / "inbox").string()));
  EXPECT_THAT(poll.err, HasSubstr(GetParam().reason));
  EXPECT_EQ(poll.out, "");
  EXPECT_THAT(list.err, Not(HasSubstr("p pending=0")));
  EXPECT_THAT(list.err, HasSubstr(GetParam().listed));
  EXPECT_EQ(home.inbox_entries("p"), 3u) << "a message left the inbox";
}

INSTANTIATE_TEST_SUITE_P(
    Inboxes, UnlistableInbox,
    testing::Values(UnlistableCase{"WriteAndSearchOnly",
                                   fs::perms::owner_write | fs::perms::owner_exec |
                                       fs::perms::group_write | fs::perms::group_exec |
                                       fs::perms::others_write | fs::perms::others_exec,
                                   ":", "Permission denied", "p pending=?"},
                    UnlistableCase{"SearchOnly",
                                   fs::perms::owner_write | fs::perms::owner_exec |
                                       fs::perms::group_exec | fs::perms::others_exec,
                                   ":", "Permission denied", "p pending=?"},
                    // list needs one descriptor at a time and so can count; the poller watches its
                    // wake-ups with the one descriptor left and cannot.
                    UnlistableCase{"NoDescriptorLeft", fs::perms::owner_all, "ulimit -n 4",
                                   "Too many open files", "p pending=3"}),
    [](const auto& test) { return std::string(test.param.name); });

// A poller short of descriptors claims what it can hold: a claim takes one descriptor, its
// lock, through which the message is read as well. What it claimed goes out without a
// warning, and the next polls hand out the rest, each message once.
TEST(PollShortOfDescriptors, HandsOutWhatItCanClaimAndTheNextPollsTheRest) {
  constexpr int kMessages = 30;
  TempHome home;
  Zarn(home, {"setup", "box"}).run();
  for (int number = 0; number < kMessages; ++number) {
    const std::string body = "m" + std::to_string(number) + "\n";
    ASSERT_EQ(Zarn(home, {"send", "box", "me"}).input(body).run().code, 0);
  }
  std::string handed_out;
  for (int poll = 0; poll < kMessages && home.inbox_entries("box") > 0; ++poll) {
    const Result result = Zarn(home, {"poll", "box", "--once"}).before_exec("ulimit -n 12").run();
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    handed_out += result.out;
  }
  EXPECT_EQ(home.inbox_entries("box"), 0u);
  for (int number = 0; number < kMessages; ++number)
    EXPECT_EQ(count(handed_out, "m" + std::to_string(number) + "\n"), 1u) << "message " << number;
}

// Whether a claim's poller lives is told by the lock it holds on the message itself, never
// by a process id: one means nothing to a poller of another PID namespace, and is given
// again once its process has ended. A message locked by a live poller stays its own.
TEST(ClaimOfAnotherPoller, IsJudgedByItsLock) {
  TempHome home;
  Zarn(home, {"setup", "box"}).run();
  const fs::path inbox = home.perch("box") / "inbox";
  const std::string claimed = "00000000000000000000-1-0.msg";  // oldest, claimed where it lies
  const std::string free = "00000000000000000001-1-0.msg";
  home.write(fs::path(".qmr/zarnery/box/inbox") / claimed, "from: busy\ndeferred: no\n\nclaimed\n");
  home.write(fs::path(".qmr/zarnery/box/inbox") / free, "from: gone\ndeferred: no\n\nfree\n");
  const HeldLock claim(inbox / claimed);
  EXPECT_EQ(poll_once(home, "box"), "free\n__REPLY_TO__:gone\n");
  EXPECT_EQ(home.names_in(".qmr/zarnery/box/inbox"), std::vector<std::string>{claimed})
      << "a live poller's claim was taken";
}

// A message whose removal fails after it was printed is never handed out again: the poller
// renames it to a name no poller takes, and the next command that claims clears it.
TEST(HandedOutMessage, ThatCannotBeRemovedIsNotHandedOutAgain) {
  TempHome home;
  Zarn(home, {"setup", "box"}).run();
  ASSERT_EQ(Zarn(home, {"send", "box", "me"}).input("once\n").run().code, 0);
  platform::Child poller =
      Zarn(home, {"poll", "box", "--once"}).double_with("handed_out_not_removed").start();
  const Result first = finish(poller, 10s);
  EXPECT_EQ(first.code, 0) << first.err;
  EXPECT_EQ(first.out, "once\n__REPLY_TO__:me\n");
  ASSERT_EQ(Zarn(home, {"send", "box", "me"}).input("next\n").run().code, 0);
  EXPECT_EQ(poll_once(home, "box"), "next\n__REPLY_TO__:me\n");
  EXPECT_EQ(home.names_in(".qmr/zarnery/box/inbox"), std::vector<std::string>{});
}

// A read that fails for a reason that may pass (an I/O error) sets nothing aside: the
// message stays in the inbox and the next poll hands it out.
TEST(ClaimedMessage, ThatCannotBeReadNowStaysForTheNextPoll) {
  TempHome home;
  Zarn(home, {"setup", "box"}).run();
  ASSERT_EQ(Zarn(home, {"send", "box", "me"}).input("kept\n").run().code, 0);
  platform::Child poller =
      Zarn(home, {"poll", "box", "--once"}).double_with("claimed_read_fails").start();
  // The poller warns once, puts the message back and waits on, trying again.
  std::this_thread::sleep_for(kSettle);
  (void)poller.kill();
  const Result poll = finish(poller, 10s);
  EXPECT_EQ(poll.out, "");
  EXPECT_EQ(count(poll.err, "warning"), 1u) << poll.err;
  EXPECT_THAT(poll.err, HasSubstr("stays in the inbox"));
  EXPECT_THAT(poll.err, HasSubstr(std::generic_category().message(EIO)));
  EXPECT_EQ(home.names_in(".qmr/zarnery/box/damaged"), std::vector<std::string>{});
  EXPECT_EQ(poll_once(home, "box"), "kept\n__REPLY_TO__:me\n");
}

// A poller's wake-up directory removed, or replaced by a file, while it waits: the poller
// makes it again and goes on, never taking it for a stop; setup repairs a file in its place.
TEST(WakeDirectory, RemovedUnderAWaitingPollerComesBack) {
  TempHome home;
  Zarn(home, {"setup", "box"}).run();
  platform::Child poller = Zarn(home, {"poll", "box", "--once"}).start();
  std::this_thread::sleep_for(kSettle);
  fs::remove_all(home.perch("box") / "wake");
  std::this_thread::sleep_for(kSettle);
  ASSERT_EQ(Zarn(home, {"send", "box", "me"}).input("after\n").run().code, 0);
  const Result poll = finish(poller, 10s);
  EXPECT_EQ(poll.code, 0) << poll.err;
  EXPECT_THAT(poll.err, Not(HasSubstr("STOPPED")));
  EXPECT_EQ(poll.out, "after\n__REPLY_TO__:me\n");
  EXPECT_TRUE(fs::is_directory(home.perch("box") / "wake"));
}

TEST(WakeDirectory, ReplacedByAFileIsRepairedBySetup) {
  TempHome home;
  Zarn(home, {"setup", "box"}).run();
  fs::remove_all(home.perch("box") / "wake");
  home.write(".qmr/zarnery/box/wake", "not a directory");
  const Result setup = Zarn(home, {"setup", "box"}).run();
  EXPECT_EQ(setup.code, 0) << setup.err;
  EXPECT_TRUE(fs::is_directory(home.perch("box") / "wake"));
  EXPECT_EQ(home.names_in(".qmr/zarnery/box/damaged").size(), 1u);
  ASSERT_EQ(Zarn(home, {"send", "box", "me"}).input("works\n").run().code, 0);
  EXPECT_EQ(poll_once(home, "box"), "works\n__REPLY_TO__:me\n");
}

// What a killed sender or setup left is removed by the next command that owns the perch;
// what a live one still holds stays.
TEST(Debris, OfKilledCommandsIsRemovedAndThatOfLiveOnesStays) {
  TempHome home;
  Zarn(home, {"setup", "box"}).run();
  const fs::path zarnery = fs::path(".qmr/zarnery");
  home.write(zarnery / "box/inbox/.tmp-00000000000000000001-1-0", "from: x\ndeferred: no\n\nhal");
  home.write(zarnery / "box/inbox/.tmp-00000000000000000002-1-0", "being written");
  home.write(zarnery / "box/senders/.tmp-00000000000000000003-1-0", "");
  home.write(zarnery / ".setup-00000000000000000004-1-0/inbox/.keep", "");
  home.write(zarnery / ".setup-00000000000000000005-1-0/inbox/.keep", "");
  home.write(zarnery / ".setup-00000000000000000005-1-0.lock", "");
  const HeldLock writer(home.path() / zarnery / "box/inbox/.tmp-00000000000000000002-1-0");
  const HeldLock builder(home.path() / zarnery / ".setup-00000000000000000005-1-0.lock");
  ASSERT_EQ(Zarn(home, {"setup", "box"}).run().code, 0);
  EXPECT_EQ(home.names_in(zarnery),
            (std::vector<std::string>{".setup-00000000000000000005-1-0",
                                      ".setup-00000000000000000005-1-0.lock", "box"}));
  EXPECT_EQ(home.names_in(zarnery / "box/inbox"),
            std::vector<std::string>{".tmp-00000000000000000002-1-0"});
  EXPECT_EQ(home.names_in(zarnery / "box/senders"), std::vector<std::string>{});
}

TEST(Debris, InAnInboxIsRemovedByTheNextPoll) {
  TempHome home;
  Zarn(home, {"setup", "box"}).run();
  home.write(".qmr/zarnery/box/inbox/.tmp-00000000000000000001-1-0", "half");
  ASSERT_EQ(Zarn(home, {"send", "box", "me"}).input("whole\n").run().code, 0);
  EXPECT_EQ(poll_once(home, "box"), "whole\n__REPLY_TO__:me\n");
  EXPECT_EQ(home.names_in(".qmr/zarnery/box/inbox"), std::vector<std::string>{});
}

// live commune tries every listener, says which it could not reach, and exits 0 when any got
// the message (1 only when none did: then nothing was stored).
TEST(LiveCommune, TriesEveryListenerAndNamesThoseItCouldNotReach) {
  TempHome home;
  for (const char* id : {"a", "b", "c", "me"})
    home.write_perch(id, platform::current_process_id());
  home.hand_to_unprivileged_user();
  fs::permissions(home.perch("b") / "inbox", fs::perms::owner_read | fs::perms::owner_exec);
  const Result some = Zarn(home, {"live", "commune", "me", "hello"}).as_unprivileged_user().run();
  EXPECT_EQ(some.code, 0) << some.err;
  EXPECT_THAT(some.err, HasSubstr("SENT:a"));
  EXPECT_THAT(some.err, HasSubstr("SENT:c"));
  EXPECT_THAT(some.err, HasSubstr("COMMUNED:2"));
  EXPECT_THAT(some.err, HasSubstr("not reached: b"));
  for (const char* id : {"a", "c"})
    fs::permissions(home.perch(id) / "inbox", fs::perms::owner_read | fs::perms::owner_exec);
  const Result none = Zarn(home, {"live", "commune", "me", "again"}).as_unprivileged_user().run();
  EXPECT_EQ(none.code, 1);
  EXPECT_THAT(none.err, HasSubstr("not reached: a, b, c"));
  for (const char* id : {"a", "b", "c"})
    fs::permissions(home.perch(id) / "inbox", fs::perms::owner_all);
  EXPECT_EQ(poll_once(home, "a"), "hello\n__REPLY_TO__:me\n");
  EXPECT_EQ(home.inbox_entries("b"), 0u);
}

// What killed setups left in the zarnery is removed by the next setup only when it is
// provably abandoned: a build whose lock file is gone or whose lock can be taken, a lock file
// nobody holds. A build or lock file whose lock a live setup holds stays.
struct BuildLeftover {
  const char* name;
  bool build;      // a half-built perch .setup-x
  bool lock_file;  // its lock file .setup-x.lock
  bool held;       // the lock held, as a live setup holds it
  bool stays;
};

class SetupLeftovers : public testing::TestWithParam<BuildLeftover> {};

TEST_P(SetupLeftovers, GoOnlyWhenAbandoned) {
  const BuildLeftover& c = GetParam();
  TempHome home;
  Zarn(home, {"setup", "first"}).run();
  const fs::path zarnery = home.path() / ".qmr/zarnery";
  if (c.build) home.write(".qmr/zarnery/.setup-x/inbox/part", "");
  if (c.lock_file) home.write(".qmr/zarnery/.setup-x.lock", "");
  std::optional<HeldLock> lock;
  if (c.held) lock.emplace(zarnery / ".setup-x.lock");
  const Result setup = Zarn(home, {"setup", "second"}).run();
  ASSERT_EQ(setup.code, 0) << setup.err;
  std::vector<std::string> expected = {"first", "second"};
  if (c.stays && c.build) expected.insert(expected.begin(), ".setup-x");
  if (c.stays && c.lock_file)
    expected.insert(expected.begin() + (c.build ? 1 : 0), ".setup-x.lock");
  EXPECT_EQ(home.names_in(".qmr/zarnery"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Builds, SetupLeftovers,
    testing::Values(BuildLeftover{"BuildOfALiveSetup", true, true, true, true},
                    BuildLeftover{"BuildOfAKilledSetup", true, true, false, false},
                    BuildLeftover{"BuildWithoutItsLockFile", true, false, false, false},
                    BuildLeftover{"LockFileOfALiveSetupBeforeItBuilds", false, true, true, true},
                    BuildLeftover{"LockFileOfAKilledSetup", false, true, false, false}),
    [](const auto& test) { return std::string(test.param.name); });

// A look the system does not answer is never taken for an entry of the wrong kind: a perch
// whose parts cannot be looked at (here: its directory may be listed but not searched)
// makes every command that needs them fail with the system's reason, and nothing moves.
class UnsearchablePerch : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(UnsearchablePerch, IsAnErrorThatMovesNothing) {
  TempHome home;
  Zarn(home, {"setup", "p"}).run();
  ASSERT_EQ(Zarn(home, {"send", "p", "boss"}).input("waiting\n").run().code, 0);
  home.hand_to_unprivileged_user();
  fs::permissions(home.perch("p"), fs::perms::owner_read | fs::perms::owner_write);
  const Result run = Zarn(home, GetParam()).input("body\n").as_unprivileged_user().run();
  fs::permissions(home.perch("p"), fs::perms::owner_all);
  EXPECT_EQ(run.code, 1);
  EXPECT_THAT(run.err, HasSubstr("Permission denied"));
  EXPECT_THAT(run.err, Not(HasSubstr("a link")));
  EXPECT_THAT(run.err, Not(HasSubstr("READY")));
  EXPECT_FALSE(fs::exists(home.perch("p") / "damaged")) << "a part was moved aside";
  EXPECT_EQ(poll_once(home, "p"), "waiting\n__REPLY_TO__:boss\n");
}

INSTANTIATE_TEST_SUITE_P(Commands, UnsearchablePerch,
                         testing::Values(std::vector<std::string>{"reboot", "p"},
                                         std::vector<std::string>{"poll", "p", "--once"},
                                         std::vector<std::string>{"send", "p", "me"},
                                         std::vector<std::string>{"live", "psyche-download", "p"}),
                         [](const auto& test) {
                           return test.param.front() == "live" ? "psyche" : test.param.front();
                         });

// A zarnery that cannot be listed is never taken for an empty one: every command that needs
// its list fails saying so, and stops nothing.
class UnlistableZarnery : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(UnlistableZarnery, IsAnErrorNamingIt) {
  TempHome home;
  home.write_perch("me", platform::current_process_id());
  home.write_perch("p", platform::current_process_id());
  home.hand_to_unprivileged_user();
  const fs::path zarnery = home.path() / ".qmr" / "zarnery";
  fs::permissions(zarnery, fs::perms::owner_write | fs::perms::owner_exec |
                               fs::perms::others_write | fs::perms::others_exec);
  const Result run = Zarn(home, GetParam()).as_unprivileged_user().run();
  fs::permissions(zarnery, fs::perms::owner_all);
  EXPECT_EQ(run.code, 1);
  EXPECT_THAT(run.err,
              HasSubstr("cannot list the zarnery " + zarnery.string() + ": Permission denied"));
  EXPECT_THAT(run.err, Not(HasSubstr("STOPPED")));
  EXPECT_THAT(run.err, Not(HasSubstr("No ")));
  EXPECT_EQ(home.names_in(".qmr/zarnery"), (std::vector<std::string>{"me", "p"}));
}

INSTANTIATE_TEST_SUITE_P(Commands, UnlistableZarnery,
                         testing::Values(std::vector<std::string>{"list"},
                                         std::vector<std::string>{"list", "--all"},
                                         std::vector<std::string>{"stop", "--all"},
                                         std::vector<std::string>{"stop", "p"},
                                         std::vector<std::string>{"live", "commune", "me", "hello"},
                                         std::vector<std::string>{"session-resume"},
                                         std::vector<std::string>{"cleanup-session"}),
                         [](const auto& test) {
                           std::string name;
                           for (const std::string& word : test.param)
                             for (const char c : word)
                               if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           return name;
                         });

// A description the user may not read is an error for every command that reads it, never a
// perch skipped without a word.
TEST(UnreadableDescription, IsAnErrorNamingIt) {
  TempHome home;
  home.write_perch("p", platform::current_process_id());
  home.hand_to_unprivileged_user();
  const fs::path description = home.perch("p") / "info.json";
  fs::permissions(description, fs::perms::none);
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"list"},
                                                    {"list", "--all"},
                                                    {"session-resume"},
                                                    {"cleanup-session"},
                                                    {"live", "psyche-download", "p"}}) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    const Result run = Zarn(home, arguments).as_unprivileged_user().run();
    EXPECT_EQ(run.code, 1);
    EXPECT_THAT(run.err, HasSubstr("cannot read " + description.string() + ": Permission denied"));
  }
  fs::permissions(description, fs::perms::owner_all);
  EXPECT_TRUE(fs::exists(home.perch("p")));
}

// stop --all stops every perch it can, and says which it could not instead of "all": here b
// belongs to another user in a zarnery of that user with the sticky bit, so this user may
// remove only its own perches.
TEST(Stop, AllNamesThePerchItCouldNotStop) {
  if (!running_as_root()) GTEST_SKIP() << "needs a perch of another user";
  TempHome home;
  for (const char* id : {"a", "b", "c"})
    home.write_perch(id, platform::current_process_id());
  home.hand_to_unprivileged_user();
  const fs::path zarnery = home.path() / ".qmr" / "zarnery";
  ASSERT_EQ(::lchown(home.perch("b").c_str(), 0, 0), 0);
  ASSERT_EQ(::lchown(zarnery.c_str(), 0, 0), 0);
  fs::permissions(zarnery, fs::perms::all | fs::perms::sticky_bit);
  const Result stop = Zarn(home, {"stop", "--all"}).as_unprivileged_user().run();
  EXPECT_EQ(stop.code, 1);
  EXPECT_THAT(stop.err, HasSubstr("STOPPED:a"));
  EXPECT_THAT(stop.err, HasSubstr("STOPPED:c"));
  EXPECT_THAT(stop.err, HasSubstr("zarn: warning: cannot stop b: "));
  EXPECT_THAT(stop.err, HasSubstr("zarn: not stopped: b"));
  EXPECT_THAT(stop.err, Not(HasSubstr("STOPPED:all")));
  EXPECT_EQ(home.names_in(".qmr/zarnery"), std::vector<std::string>{"b"});
}

#endif

}  // namespace
}  // namespace zarn_test
