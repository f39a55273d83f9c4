// setup, stop and perch ids.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/thread.hpp"
#include "zarn_run.hpp"

#ifndef _WIN32
#include <sys/mount.h>

#include "../unit/posix_test_support.hpp"
#endif

namespace zarn_test {
namespace {

using testing::HasSubstr;
using testing::Not;

std::string read_text(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

TEST(Setup, CreatesAReadyPerchDescribingItsCaller) {
  TempHome home;
  const Result setup = Zarn(home, {"setup", "testid"}).env("ZARN_SESSION_ID", "sess-1").run();
  EXPECT_EQ(setup.code, 0);
  EXPECT_THAT(setup.err, HasSubstr("READY:testid"));
  EXPECT_EQ(setup.out, "");
  EXPECT_TRUE(fs::exists(home.perch("testid") / "ready"));
  EXPECT_TRUE(fs::is_directory(home.perch("testid") / "inbox"));
  // The perch lives as long as the process that set it up: here, this test.
  // std::regex: GoogleTest's own expressions lack brackets and counts on some platforms.
  const std::regex description(
      "\\{\"zarn_id\":\"testid\",\"pid\":" + std::to_string(platform::current_process_id()) +
      ",\"mode\":\"listen\",\"started\":\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:"
      "[0-9]{2}Z\",\"session_id\":\"sess-1\",\"state\":\"listener\"\\}");
  const std::string info = read_text(home.perch("testid") / "info.json");
  EXPECT_TRUE(std::regex_match(info, description)) << info;
}

// A control character of the caller's session is escaped in the description, which stays
// JSON: listed, and found again for that session.
TEST(Setup, EscapesControlCharactersOfTheSessionInTheDescription) {
  for (const char* control : {"\x1F", "\x01", "\x0B"}) {
    const std::string session = std::string("a") + control + "b";
    TempHome home;
    ASSERT_EQ(Zarn(home, {"setup", "me"}).env("ZARN_SESSION_ID", session).run().code, 0);
    const std::string info = read_text(home.perch("me") / "info.json");
    char escaped[16];
    std::snprintf(escaped, sizeof escaped, "a\\u%04xb", static_cast<unsigned>(*control));
    EXPECT_THAT(info, HasSubstr(std::string("\"session_id\":\"") + escaped + "\""));
    EXPECT_THAT(info, Not(HasSubstr(control)));
    EXPECT_THAT(Zarn(home, {"list"}).run().err, HasSubstr("ACTIVE:me"));
    const Result again = Zarn(home, {"reboot"}).env("ZARN_SESSION_ID", session).run();
    EXPECT_THAT(again.err, HasSubstr("READY:me")) << static_cast<int>(*control);
  }
}

TEST(Setup, AgainKeepsTheWaitingMessages) {
  TempHome home;
  Zarn(home, {"setup", "again"}).run();
  Zarn(home, {"deliver", "again", "someone"}).input("still here\n").run();
  EXPECT_EQ(Zarn(home, {"setup", "again"}).run().code, 0);
  EXPECT_EQ(home.inbox_entries("again"), 1u);
}

struct PlaceCase {
  const char* name;
  std::vector<platform::EnvChange> environment;
  fs::path expected;  // relative to the home
};

class SetupPlace : public testing::TestWithParam<PlaceCase> {};

TEST_P(SetupPlace, FollowsTheEnvironment) {
  TempHome home;
  Zarn setup(home, {"setup", "here"});
  for (const auto& change : GetParam().environment) {
    setup.env(change.name, change.value ? std::optional(*change.value) : std::nullopt);
  }
  // Relative QMR_HOME values are relative to the working directory; tests use absolute ones.
  const Result result = setup.run();
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_TRUE(fs::exists(home.path() / GetParam().expected / "ready"));
}

INSTANTIATE_TEST_SUITE_P(
    Environment, SetupPlace,
    testing::Values(PlaceCase{"QmrHome", {}, ".qmr/zarnery/here"},
                    PlaceCase{"NoQmrHome", {{"QMR_HOME", std::nullopt}}, ".qmr/zarnery/here"},
                    PlaceCase{"OnlyUserProfile",
                              {{"QMR_HOME", std::nullopt}, {"HOME", std::nullopt}},
                              ".qmr/zarnery/here"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Setup, UsesQmrHomeWhenSet) {
  TempHome home;
  const auto elsewhere = home.path() / "elsewhere";
  const std::u8string text = elsewhere.u8string();
  Zarn(home, {"setup", "moved"}).env("QMR_HOME", std::string(text.begin(), text.end())).run();
  EXPECT_TRUE(fs::exists(elsewhere / "zarnery" / "moved" / "ready"));
  EXPECT_FALSE(fs::exists(home.path() / ".qmr"));
}

TEST(Setup, WithoutAnyHomeFails) {
  TempHome home;
  const Result result = Zarn(home, {"setup", "x"})
                            .env("QMR_HOME", std::nullopt)
                            .env("HOME", std::nullopt)
                            .env("USERPROFILE", std::nullopt)
                            .run();
  EXPECT_EQ(result.code, 1);
  EXPECT_THAT(result.err, HasSubstr("home"));
}

// A write that fails says why, in the system's words.
TEST(Setup, ThatCannotWriteGivesTheSystemsReason) {
  TempHome home;
  home.write("plain", "a file where the zarnery's parent goes");
  const Result setup =
      Zarn(home, {"setup", "blocked"}).env("QMR_HOME", (home.path() / "plain").string()).run();
  EXPECT_EQ(setup.code, 1);
  EXPECT_THAT(setup.err, HasSubstr(std::generic_category().message(ENOTDIR)));
  EXPECT_THAT(setup.err, HasSubstr("plain"));
}

// What a complete perch holds.
const std::vector<std::string> kCompletePerch = {"inbox", "info.json", "ready", "senders", "wake"};

struct WrongKindCase {
  const char* name;
  const char* command;  // "setup" or "reboot", of perch "p"
  const char* part;
  bool directory;  // the part is replaced by a directory (else by a plain file)
};

void PrintTo(const WrongKindCase& c, std::ostream* out) {
  *out << c.name;
}

class PartOfTheWrongKind : public testing::TestWithParam<WrongKindCase> {};

// A part of the wrong kind is moved aside into damaged/ and made again, the perch whole.
TEST_P(PartOfTheWrongKind, IsMovedAsideAndMadeAgain) {
  const WrongKindCase& c = GetParam();
  TempHome home;
  ASSERT_EQ(Zarn(home, {"setup", "p"}).run().code, 0);
  const fs::path part = home.perch("p") / c.part;
  fs::remove_all(part);
  if (c.directory) {
    fs::create_directories(part / "inside");
  } else {
    home.write(fs::relative(part, home.path()), "not what belongs here\n");
  }
  const Result again = Zarn(home, {c.command, "p"}).run();
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_THAT(again.err, HasSubstr("READY:p"));
  std::vector<std::string> expected = kCompletePerch;
  expected.insert(expected.begin(), "damaged");
  EXPECT_EQ(home.names_in(".qmr/zarnery/p"), expected);
  EXPECT_EQ(fs::is_directory(fs::symlink_status(part)), !c.directory);
  const std::vector<std::string> aside = home.names_in(".qmr/zarnery/p/damaged");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(aside.front().starts_with(std::string(c.part) + "-")) << aside.front();
  ASSERT_EQ(Zarn(home, {"send", "p", "me"}).input("hi\n").run().code, 0);
  EXPECT_EQ(poll_once(home, "p"), "hi\n__REPLY_TO__:me\n");
}

INSTANTIATE_TEST_SUITE_P(
    Parts, PartOfTheWrongKind,
    testing::Values(WrongKindCase{"ReadyDirectorySetup", "setup", "ready", true},
                    WrongKindCase{"ReadyDirectoryReboot", "reboot", "ready", true},
                    WrongKindCase{"InfoDirectorySetup", "setup", "info.json", true},
                    WrongKindCase{"InboxFileSetup", "setup", "inbox", false},
                    WrongKindCase{"WakeFileReboot", "reboot", "wake", false}),
    [](const auto& test) { return std::string(test.param.name); });

struct RaceCase {
  const char* name;
  bool perch_exists;  // setup refreshes a perch, or builds a new one
};

class SetupRacingStop : public testing::TestWithParam<RaceCase> {};

// A stop that comes while setup is half done (held there by the double) leaves one of the
// two outcomes whole: here setup comes last, so the perch is complete and works.
TEST_P(SetupRacingStop, LeavesACompletePerchOrNone) {
  TempHome home;
  if (GetParam().perch_exists) {
    Zarn(home, {"setup", "p"}).run();
    fs::remove(home.perch("p") / "senders");  // setup makes it again before it pauses
  }
  platform::Child setup = Zarn(home, {"setup", "p"}).double_with("setup_pauses").start();
  if (GetParam().perch_exists) {
    ASSERT_TRUE(wait_for_file(home.perch("p") / "senders"));
  } else {
    // The perch is built under a name of zarn's own, complete before it is put in place.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (home.names_in(".qmr/zarnery").empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(Zarn(home, {"stop", "p"}).run().code, 0);
  const Result ready = finish(setup);
  ASSERT_EQ(ready.code, 0) << ready.err;
  EXPECT_THAT(ready.err, HasSubstr("READY:p"));
  EXPECT_EQ(home.names_in(".qmr/zarnery"), std::vector<std::string>{"p"});
  EXPECT_EQ(home.names_in(".qmr/zarnery/p"), kCompletePerch);
  ASSERT_EQ(Zarn(home, {"send", "p", "me"}).input("hi\n").run().code, 0);
  EXPECT_EQ(poll_once(home, "p"), "hi\n__REPLY_TO__:me\n");
}

INSTANTIATE_TEST_SUITE_P(Races, SetupRacingStop,
                         testing::Values(RaceCase{"NewPerch", false},
                                         RaceCase{"ExistingPerch", true}),
                         [](const auto& test) { return std::string(test.param.name); });

// Setups of different ids at once never fail and never leave a perch incomplete because of
// each other's clean-up of what killed setups left: each says READY of a whole perch. A race
// test: rounds of 16 setups, since one round seldom meets the moment between a build lock's
// creation and its locking.
TEST(ConcurrentSetups, OfDifferentIdsEachLeaveACompletePerch) {
  constexpr int kRounds = 100;
  constexpr int kIds = 16;
  for (int round = 0; round < kRounds; ++round) {
    TempHome home;
    std::vector<platform::Child> setups;
    for (int i = 0; i < kIds; ++i)
      setups.push_back(Zarn(home, {"setup", "s" + std::to_string(i)}).start());
    for (int i = 0; i < kIds; ++i) {
      const std::string id = "s" + std::to_string(i);
      const Result setup = finish(setups[static_cast<std::size_t>(i)]);
      ASSERT_EQ(setup.code, 0) << "round " << round << ", " << id << ": " << setup.err;
      ASSERT_EQ(home.names_in(".qmr/zarnery/" + id), kCompletePerch) << "round " << round;
    }
  }
}

#ifndef _WIN32
// A setup that cannot write (here: a file size limit of 0, as a full disk) fails and leaves
// nothing that a sender could write into.
TEST(Setup, ThatRunsOutOfSpaceLeavesNothing) {
  TempHome home;
  const Result setup = Zarn(home, {"setup", "p"}).before_exec("trap '' XFSZ; ulimit -f 0").run();
  EXPECT_EQ(setup.code, 1);
  EXPECT_THAT(setup.err, HasSubstr(std::generic_category().message(EFBIG)));
  EXPECT_THAT(setup.err, Not(HasSubstr("READY")));
  EXPECT_EQ(home.names_in(".qmr/zarnery"), std::vector<std::string>{});
  const Result send = Zarn(home, {"send", "p", "me"}).input("lost?\n").run();
  EXPECT_EQ(send.code, 1);
  EXPECT_THAT(send.err, HasSubstr("NO_PERCH:p"));
}
#endif

// A ready marker that is a link to a file outside the perch is replaced, not followed.
TEST(Setup, ReplacesALinkInPlaceOfTheReadyMarker) {
#ifdef _WIN32
  GTEST_SKIP() << "creating links needs a privilege on Windows";
#endif
  TempHome home;
  Zarn(home, {"setup", "p"}).run();
  home.write("victim", "precious");
  fs::remove(home.perch("p") / "ready");
  fs::create_symlink(home.path() / "victim", home.perch("p") / "ready");
  ASSERT_EQ(Zarn(home, {"setup", "p"}).run().code, 0);
  EXPECT_EQ(read_text(home.path() / "victim"), "precious");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(home.perch("p") / "ready")));
}

TEST(Stop, RemovesThePerch) {
  TempHome home;
  Zarn(home, {"setup", "going"}).run();
  const Result stop = Zarn(home, {"stop", "going"}).run();
  EXPECT_EQ(stop.code, 0);
  EXPECT_THAT(stop.err, HasSubstr("STOPPED:going"));
  EXPECT_FALSE(fs::exists(home.perch("going")));
  // Nothing is left behind in the zarnery either.
  EXPECT_TRUE(fs::is_empty(home.path() / ".qmr" / "zarnery"));
}

TEST(Stop, ClearsWhatEarlierStopsLeftBehind) {
  TempHome home;
  home.write(".qmr/zarnery/.stopped-earlier/inbox/late.msg", "from: x\n\nlate\n");
  Zarn(home, {"setup", "going"}).run();
  Zarn(home, {"stop", "going"}).run();
  EXPECT_TRUE(fs::is_empty(home.path() / ".qmr" / "zarnery"));
}

#ifndef _WIN32
// A perch goes without anything outside it: a link in it is removed itself, and a mount
// point in it (here a bind mount) is never entered, so what is mounted keeps its contents
// and only the mount point stays, for a later stop to remove once it is unmounted.
TEST(Stop, NeverFollowsALinkNorEntersAMountInThePerch) {
  TempHome home;
  Zarn(home, {"setup", "p"}).run();
  home.write("outside/mounted/keep", "k");
  home.write("outside/linked/keep", "k");
  fs::create_symlink(home.path() / "outside/linked", home.perch("p") / "inbox" / "link");
  const fs::path mount_point = home.perch("p") / "senders" / "mount";
  fs::create_directory(mount_point);
  if (!posix_test::bind_mount(home.path() / "outside/mounted", mount_point))
    GTEST_SKIP() << "mounting is not permitted here";
  const Result stop = Zarn(home, {"stop", "p"}).run();
  const std::vector<std::string> left = home.names_in(".qmr/zarnery");
  ASSERT_EQ(left.size(), 1u);  // the stopped perch, holding the mount point alone
  const fs::path tomb = home.path() / ".qmr/zarnery" / left.front();
  const std::vector<std::string> in_tomb = home.names_in(".qmr/zarnery/" + left.front());
  ::umount2((tomb / "senders" / "mount").c_str(), MNT_DETACH);
  EXPECT_EQ(stop.code, 0) << stop.err;
  EXPECT_EQ(in_tomb, std::vector<std::string>{"senders"});
  EXPECT_TRUE(fs::exists(home.path() / "outside/mounted/keep"));
  EXPECT_TRUE(fs::exists(home.path() / "outside/linked/keep"));
  Zarn(home, {"setup", "p"}).run();
  Zarn(home, {"stop", "p"}).run();
  EXPECT_TRUE(fs::is_empty(home.path() / ".qmr" / "zarnery"));
}
#endif

TEST(Stop, ReportsAPerchThatNeverExisted) {
  TempHome home;
  const Result stop = Zarn(home, {"stop", "nosuchid"}).run();
  EXPECT_EQ(stop.code, 0);
  EXPECT_THAT(stop.err, HasSubstr("STOPPED:nosuchid"));
  EXPECT_EQ(stop.out, "");
}

TEST(Stop, AllRemovesEveryPerch) {
  TempHome home;
  Zarn(home, {"setup", "one"}).run();
  home.write_perch("two", 999999, "working");
  const Result stop = Zarn(home, {"stop", "--all"}).run();
  EXPECT_EQ(stop.code, 0);
  EXPECT_THAT(stop.err, HasSubstr("STOPPED:one"));
  EXPECT_THAT(stop.err, HasSubstr("STOPPED:two"));
  EXPECT_THAT(stop.err, HasSubstr("STOPPED:all"));
  EXPECT_FALSE(fs::exists(home.perch("one")));
  EXPECT_FALSE(fs::exists(home.perch("two")));
}

TEST(Stop, AllInAnEmptyHome) {
  TempHome home;
  const Result stop = Zarn(home, {"stop", "--all"}).run();
  EXPECT_EQ(stop.code, 0);
  EXPECT_THAT(stop.err, HasSubstr("STOPPED:all"));
  EXPECT_EQ(stop.out, "");
}

// Every command that takes a perch id, with the id at the place marked "ID".
const std::vector<std::vector<std::string>> kCommandsTakingAnId = {
    {"setup", "ID"},
    {"stop", "ID"},
    {"deliver", "ID", "sender"},
    {"deliver", "target", "ID"},
    {"send", "ID", "sender"},
    {"send", "target", "ID"},
    {"reply", "ID", "target"},
    {"reply", "target", "ID"},
    {"poll", "ID", "--setup", "--once"},
    {"reboot", "ID"},
    {"live", "signoff", "ID", "true"},
    {"live", "psyche-download", "ID"},
};

struct IdCase {
  const char* name;
  std::string id;
};

class InvalidId : public testing::TestWithParam<IdCase> {};

TEST_P(InvalidId, IsRejectedByEveryCommandAndNothingIsWritten) {
  TempHome home;
  Zarn(home, {"setup", "target"}).run();
  for (auto arguments : kCommandsTakingAnId) {
    std::replace(arguments.begin(), arguments.end(), std::string("ID"), GetParam().id);
    SCOPED_TRACE(testing::PrintToString(arguments));
    const Result result = Zarn(home, arguments).input("body\n").run();
    EXPECT_EQ(result.code, 2);
    EXPECT_THAT(result.err, HasSubstr("invalid"));
  }
  // Only the target perch exists, and it received nothing.
  std::vector<fs::path> entries;
  for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
    entries.push_back(fs::relative(entry.path(), home.path()));
  }
  std::sort(entries.begin(), entries.end());
  const std::vector<fs::path> expected = {".claude",
                                          ".claude/LIVE_AGENT_IDS.json",
                                          ".qmr",
                                          ".qmr/zarnery",
                                          ".qmr/zarnery/target",
                                          ".qmr/zarnery/target/inbox",
                                          ".qmr/zarnery/target/info.json",
                                          ".qmr/zarnery/target/ready",
                                          ".qmr/zarnery/target/senders",
                                          ".qmr/zarnery/target/wake"};
  EXPECT_EQ(entries, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Ids, InvalidId,
    testing::Values(IdCase{"Slash", "a/b"}, IdCase{"Backslash", "a\\b"}, IdCase{"Parent", ".."},
                    IdCase{"Current", "."}, IdCase{"Empty", ""}, IdCase{"Dotted", ".hidden"},
                    IdCase{"Escape", "../escape"}, IdCase{"BackslashEscape", "..\\escape"},
                    IdCase{"Drive", "c:escape"}, IdCase{"Absolute", "/abs"},
                    IdCase{"LineFeeds", "x\nFORGED\ndeferred: no\n\nbody"}, IdCase{"Tab", "\t"},
                    IdCase{"Device", "con"}, IdCase{"TrailingDot", "trail."},
                    IdCase{"TooLong", std::string(300, 'a')}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(InvalidId, FromTheAgentHostIsNotUsed) {
  TempHome home;
  Zarn(home, {"setup", "target"}).run();
  home.write(".claude/LIVE_AGENT_IDS.json", R"({"ids":[],"last_used":"../escape"})");
  const Result send = Zarn(home, {"send", "target"}).input("body\n").run();
  EXPECT_EQ(send.code, 1);
  EXPECT_THAT(send.err, HasSubstr("Could not determine your perch"));
  EXPECT_THAT(send.err, HasSubstr("not a valid perch id"));
  EXPECT_EQ(home.inbox_entries("target"), 0u);
}

}  // namespace
}  // namespace zarn_test
