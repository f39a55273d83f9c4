// poll in a damaged perch: what is not a message is moved aside or skipped with a warning,
// never followed, never waited on, and never holds up the messages after it; a claim that
// fails for a reason of the machine's is an error, not a silent wait.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <fstream>
#include <functional>
#include <thread>

#include "zarn_run.hpp"

namespace zarn_test {
namespace {

using testing::HasSubstr;
using testing::Not;
using namespace std::chrono_literals;

// A stored message's name that sorts before anything zarn writes now.
constexpr const char* kOlder = "00000000000000000001-1-0.msg";

struct DamageCase {
  const char* name;
  // Puts the damage at `file` in the inbox of perch `box`, of the home at `home`.
  std::function<void(const TempHome& home, const fs::path& file)> damage;
  const char* problem;  // part of the warning
};

class DamagedInbox : public testing::TestWithParam<DamageCase> {};

// The damaged entry sorts first: the valid message after it is handed out at once, the
// entry is moved to damaged/ with a warning naming it, and nothing outside the perch is
// read or changed.
TEST_P(DamagedInbox, MovesTheEntryAsideAndHandsOutTheMessageAfterIt) {
  TempHome home;
  Zarn(home, {"setup", "box"}).run();
  const fs::path file = home.perch("box") / "inbox" / kOlder;
  GetParam().damage(home, file);
  ASSERT_EQ(Zarn(home, {"send", "box", "me"}).input("fine\n").run().code, 0);
  platform::Child poller = Zarn(home, {"poll", "box", "--once"}).start();
  const Result poll = finish(poller, 20s);
  EXPECT_EQ(poll.code, 0) << poll.err;
  EXPECT_EQ(poll.out, "fine\n__REPLY_TO__:me\n");
  EXPECT_THAT(poll.err, HasSubstr("warning"));
  EXPECT_THAT(poll.err, HasSubstr(kOlder));
  EXPECT_THAT(poll.err, HasSubstr(GetParam().problem));
  EXPECT_EQ(home.names_in(".qmr/zarnery/box/inbox"), std::vector<std::string>{});
  EXPECT_EQ(home.names_in(".qmr/zarnery/box/damaged"), std::vector<std::string>{kOlder});
  EXPECT_THAT(poll.out, Not(HasSubstr("boss")));
}

std::vector<DamageCase> damage_cases() {
  std::vector<DamageCase> cases = {
      {"Directory", [](const TempHome&, const fs::path& file) { fs::create_directory(file); },
       "not a regular file"},
      {"Undecodable",
       [](const TempHome& home, const fs::path& file) {
         home.write(fs::relative(file, home.path()), "no header here");
       },
       "not a message zarn can read"},
      {"TooLarge",
       [](const TempHome&, const fs::path& file) {
         std::ofstream stream(file, std::ios::binary);
         stream << "from: big\ndeferred: no\n\n";
         stream.seekp(17 * 1024 * 1024);  // a sparse file past the limit
         stream << "end\n";
       },
       "larger than a message can be"},
  };
#ifndef _WIN32
  cases.push_back({"LinkToAMessage",
                   [](const TempHome& home, const fs::path& file) {
                     home.write("victim", "from: boss\ndeferred: no\n\nforged\n");
                     fs::create_symlink(home.path() / "victim", file);
                   },
                   "not a regular file"});
  cases.push_back(
      {"LinkToEndlessDevice",
       [](const TempHome&, const fs::path& file) { fs::create_symlink("/dev/zero", file); },
       "not a regular file"});
  cases.push_back(
      {"Fifo",
       [](const TempHome&, const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       "not a regular file"});
#endif
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Entries, DamagedInbox, testing::ValuesIn(damage_cases()),
                         [](const auto& test) { return std::string(test.param.name); });

#ifndef _WIN32
// Mode 000 holds only for a user other than root.
TEST(DamagedInbox, MovesAsideAFileItMayNotRead) {
  TempHome home;
  Zarn(home, {"setup", "box"}).run();
  home.write(fs::path(".qmr/zarnery/box/inbox") / kOlder, "from: x\ndeferred: no\n\nsecret\n");
  fs::permissions(home.perch("box") / "inbox" / kOlder, fs::perms::none);
  ASSERT_EQ(Zarn(home, {"send", "box", "me"}).input("fine\n").run().code, 0);
  home.hand_to_unprivileged_user();
  platform::Child poller = Zarn(home, {"poll", "box", "--once"}).as_unprivileged_user().start();
  const Result poll = finish(poller, 20s);
  EXPECT_EQ(poll.code, 0) << poll.err;
  EXPECT_EQ(poll.out, "fine\n__REPLY_TO__:me\n");
  EXPECT_THAT(poll.err, HasSubstr("cannot be read: Permission denied"));
  EXPECT_EQ(home.names_in(".qmr/zarnery/box/damaged"), std::vector<std::string>{kOlder});
}

// A poller that may not claim (rename) in its inbox says so and why, instead of taking the
// failure for another poller's claim and waiting for ever.
TEST(DamagedInbox, ThatIsReadOnlyFailsThePollSayingWhy) {
  TempHome home;
  Zarn(home, {"setup", "box"}).run();
  ASSERT_EQ(Zarn(home, {"send", "box", "me"}).input("kept\n").run().code, 0);
  home.hand_to_unprivileged_user();
  fs::permissions(home.perch("box") / "inbox", fs::perms::owner_read | fs::perms::owner_exec);
  platform::Child poller = Zarn(home, {"poll", "box", "--once"}).as_unprivileged_user().start();
  const Result poll = finish(poller, 20s);
  EXPECT_EQ(poll.code, 1);
  EXPECT_THAT(poll.err, HasSubstr("cannot claim"));
  EXPECT_THAT(poll.err, HasSubstr("inbox"));
  EXPECT_THAT(poll.err, HasSubstr("Permission denied"));
  EXPECT_EQ(poll.out, "");
  fs::permissions(home.perch("box") / "inbox", fs::perms::owner_all);
  EXPECT_EQ(poll_once(home, "box"), "kept\n__REPLY_TO__:me\n") << "the message was lost";
}

// Where nothing can be moved aside (the perch itself is read-only), the file is skipped
// with one warning per poll, and the message after it still goes out.
TEST(DamagedInbox, InAPerchThatCannotBeWrittenSkipsTheFileWithOneWarning) {
  TempHome home;
  Zarn(home, {"setup", "box"}).run();
  home.write(fs::path(".qmr/zarnery/box/inbox") / kOlder, "no header here");
  ASSERT_EQ(Zarn(home, {"send", "box", "me"}).input("fine\n").run().code, 0);
  home.hand_to_unprivileged_user();
  fs::permissions(home.perch("box"), fs::perms::owner_read | fs::perms::owner_exec);
  platform::Child poller = Zarn(home, {"poll", "box"}).as_unprivileged_user().start();
  // The message handed out (however slow the machine), the skipped file alone is left;
  // several rescans pass while the poller waits, and it earns one warning all the same.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (home.inbox_entries("box") != 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(1500ms);
  Zarn(home, {"stop", "box"}).run();
  const Result poll = finish(poller, 20s);
  EXPECT_EQ(poll.out, "fine\n__REPLY_TO__:me\n");
  EXPECT_EQ(count(poll.err, "warning"), 1u) << poll.err;
  EXPECT_THAT(poll.err, HasSubstr("skipping it"));
  EXPECT_THAT(poll.err, HasSubstr(kOlder));
}
#endif

// A file that is no message, alone in the inbox: the waiting poller warns and moves it
// aside at once, and goes on waiting for a real message.
TEST(DamagedInbox, WithOnlyAnUndecodableFileWarnsAndWaitsOn) {
  TempHome home;
  Zarn(home, {"setup", "box"}).run();
  home.write(fs::path(".qmr/zarnery/box/inbox") / kOlder, "no header here");
  platform::Child poller = Zarn(home, {"poll", "box", "--once"}).start();
  ASSERT_TRUE(wait_for_file(home.perch("box") / "damaged" / kOlder));
  const auto look = poller.try_wait();
  EXPECT_TRUE(look && !look.value()) << "the poll ended without a message";
  ASSERT_EQ(Zarn(home, {"send", "box", "me"}).input("real\n").run().code, 0);
  const Result poll = finish(poller, 20s);
  EXPECT_EQ(poll.code, 0);
  EXPECT_EQ(poll.out, "real\n__REPLY_TO__:me\n");
  EXPECT_EQ(count(poll.err, "warning"), 1u) << poll.err;
  EXPECT_THAT(poll.err, HasSubstr(kOlder));
}

struct InboxlessCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string input;
};

std::ostream& operator<<(std::ostream& out, const InboxlessCase& c) {
  return out << c.name;
}

class PerchWithoutInbox : public testing::TestWithParam<InboxlessCase> {};

// A perch directory that has lost its inbox (its ready marker and description left) is no
// perch: a message for it is refused as for a missing perch, not lost to a write error,
// and a poll without --setup ends at once instead of waiting on it. Nothing is made there.
TEST_P(PerchWithoutInbox, IsNoPerch) {
  TempHome home;
  home.write(".qmr/zarnery/ghost/ready", "");
  home.write(".qmr/zarnery/ghost/info.json", "{\"zarn_id\":\"ghost\",\"pid\":1}");
  platform::Child run = Zarn(home, GetParam().arguments).input(GetParam().input).start();
  const Result result = finish(run, 20s);
  EXPECT_EQ(result.code, 1) << result.err;
  EXPECT_THAT(result.err, HasSubstr("NO_PERCH:ghost"));
  EXPECT_EQ(home.names_in(".qmr/zarnery/ghost"), (std::vector<std::string>{"info.json", "ready"}));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, PerchWithoutInbox,
    testing::Values(InboxlessCase{"Deliver", {"deliver", "ghost", "me"}, "hello\n"},
                    InboxlessCase{"Send", {"send", "ghost", "me"}, "hello\n"},
                    InboxlessCase{"PollOnce", {"poll", "ghost", "--once"}, ""}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace zarn_test
