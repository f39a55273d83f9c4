// list, session-resume and cleanup-session.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/thread.hpp"
#include "zarn_run.hpp"

namespace zarn_test {
namespace {

using testing::HasSubstr;
using testing::Not;

// Tests look for this text both as present and as absent. The absence checks prove something only
// while the wording matches what zarn prints, and the tests that expect the hint guard that:
// reword the hint in zarn alone and they fail.
constexpr const char* kNoListenersHint = "No online listeners. Pass --all to include offline.";

TEST(List, WithoutPerchesGivesTheHintOnStandardError) {
  TempHome home;
  const Result list = Zarn(home, {"list"}).run();
  EXPECT_EQ(list.code, 0);
  EXPECT_EQ(list.out, "");
  EXPECT_THAT(list.err, HasSubstr(kNoListenersHint));
}

TEST(List, TerseShowsTheOnlinePerchOnly) {
  TempHome home;
  // This test's own process outlives the command it runs, so a perch with its process id counts as
  // online.
  home.write_perch("listone", platform::current_process_id());
  const Result list = Zarn(home, {"list"}).run();
  EXPECT_EQ(list.code, 0);
  EXPECT_EQ(list.out, "");
  EXPECT_THAT(list.err, HasSubstr("ACTIVE:listone"));
  EXPECT_THAT(list.err, Not(HasSubstr("pending=")));
  EXPECT_THAT(list.err, Not(HasSubstr("\"zarn_id\"")));
  EXPECT_THAT(list.err, Not(HasSubstr(kNoListenersHint)));
}

TEST(List, VerboseAddsPendingCountAndDescription) {
  TempHome home;
  home.write_perch("listvb", platform::current_process_id());
  // Taken before anything is sent, to show that a count of zero is printed and not left out.
  const Result empty = Zarn(home, {"list", "--verbose"}).run();
  EXPECT_EQ(empty.code, 0);
  EXPECT_THAT(empty.err, HasSubstr("ACTIVE:listvb pending=0"));
  EXPECT_THAT(empty.err, HasSubstr("\"zarn_id\":\"listvb\""));

  Zarn(home, {"send", "listvb", "a"}).input("one\n").run();
  // A deferred message counts as pending too: one plain and one deferred give pending=2, where a
  // count of plain messages alone would give 1.
  Zarn(home, {"send", "listvb", "b", "--deferred"}).input("two\n").run();
  EXPECT_THAT(Zarn(home, {"list", "--verbose"}).run().err, HasSubstr("pending=2"));
}

TEST(List, PerchSetUpByACallerIsOnlineWhileTheCallerRuns) {
  TempHome home;
  Zarn(home, {"setup", "mine"}).run();  // this test process is the caller
  EXPECT_THAT(Zarn(home, {"list"}).run().err, HasSubstr("ACTIVE:mine"));
}

TEST(List, OfflinePerchOnlyWithAll) {
  TempHome home;
  home.write_perch("gone", ended_process_id());
  const Result list = Zarn(home, {"list"}).run();
  EXPECT_THAT(list.err, Not(HasSubstr("gone")));
  EXPECT_THAT(list.err, HasSubstr(kNoListenersHint));

  const Result all = Zarn(home, {"list", "--all"}).run();
  EXPECT_EQ(all.code, 0);
  EXPECT_THAT(all.err, HasSubstr("OFFLINE:gone"));
  // The only perch here is offline, so an ACTIVE: line for whatever id would be wrong.
  EXPECT_THAT(all.err, Not(HasSubstr("ACTIVE:")));
  EXPECT_THAT(all.err, Not(HasSubstr(kNoListenersHint)));
}

// With --all the hint for no online listeners would be wrong: the one line says there are
// no perches at all.
TEST(List, AllWithoutPerchesSaysSoAndNothingElse) {
  TempHome home;
  const Result all = Zarn(home, {"list", "--all"}).run();
  EXPECT_EQ(all.code, 0);
  EXPECT_EQ(all.out, "");
  EXPECT_EQ(all.err, "No perches.\n");
}

TEST(List, SkipsADirectoryWithoutDescription) {
  TempHome home;
  // The perch gets an inbox but no info.json. The listing is run with --all, so being offline
  // cannot be the reason it is left out.
  fs::create_directories(home.perch("half") / "inbox");
  const Result list = Zarn(home, {"list", "--all"}).run();
  EXPECT_EQ(list.code, 0);
  EXPECT_THAT(list.err, Not(HasSubstr("half")));
}

// The parameter is the command word itself. Both commands must succeed in a home where no perch
// was ever set up.
class EmptyHome : public testing::TestWithParam<const char*> {};

TEST_P(EmptyHome, SessionCommandSucceeds) {
  TempHome home;
  const Result result = Zarn(home, {GetParam()}).run();
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(Commands, EmptyHome, testing::Values("session-resume", "cleanup-session"));

TEST(SessionResume, NamesListenersButNoWorker) {
  TempHome home;
  // Whether the perch's process still runs does not matter to a resumed session.
  home.write_perch("testbird", 999999);
  // This perch has the same process id as testbird, so the process cannot be why it is left out.
  // What differs is the -w1 in its id and the "working" argument.
  home.write_perch("testbird-w1", 999999, "working");
  home.write_perch("other", platform::current_process_id());
  const Result resume = Zarn(home, {"session-resume"}).input("").run();
  EXPECT_EQ(resume.code, 0);
  // The comparison is exact and so fixes the order as well: testbird was written first, yet other
  // comes first, as it does by name.
  EXPECT_EQ(resume.out, "other\ntestbird\n");
}

// CLEANED: counts the perches removed, not those looked at; a second run finds none.
TEST(CleanupSession, RemovesOnlyPerchesWhoseProcessEnded) {
  TempHome home;
  home.write_perch("dead", ended_process_id());
  home.write_perch("dead2", ended_process_id());
  home.write_perch("alive", platform::current_process_id());
  const Result cleanup = Zarn(home, {"cleanup-session"}).run();
  EXPECT_EQ(cleanup.code, 0);
  // The line feed belongs to the check: without it, STOPPED:dead would also match the line
  // STOPPED:dead2, and the test would pass even if dead were never reported.
  EXPECT_THAT(cleanup.err, HasSubstr("STOPPED:dead\n"));
  EXPECT_THAT(cleanup.err, HasSubstr("STOPPED:dead2\n"));
  EXPECT_THAT(cleanup.err, Not(HasSubstr("STOPPED:alive")));
  EXPECT_THAT(cleanup.err, HasSubstr("CLEANED:2\n"));
  EXPECT_FALSE(fs::exists(home.perch("dead")));
  EXPECT_FALSE(fs::exists(home.perch("dead2")));
  // Looks for a file inside the perch, so a cleanup that emptied the directory but left it
  // standing would fail too.
  EXPECT_TRUE(fs::exists(home.perch("alive") / "ready"));
  EXPECT_THAT(Zarn(home, {"cleanup-session"}).run().err, HasSubstr("CLEANED:0\n"));
}

// A perch set up under an id that today's rules refuse (a Windows device name, a variation
// selector) stays reachable: listed, polled, sent to and stopped. The rules guard new ids.
TEST(StoredPerch, UnderAnIdNowRefusedStaysReachable) {
  TempHome home;
  const std::string emoji = "heart\xE2\x9D\xA4\xEF\xB8\x8F";  // U+2764 U+FE0F
  // Windows itself keeps a device name from being a directory's name.
#ifdef _WIN32
  const std::vector<std::string> stored = {emoji};
#else
  const std::vector<std::string> stored = {"COM0", emoji};
#endif
  // These perches are written straight into the home because setup refuses such ids with exit code
  // 2, as the two checks after the loop show for similar ones.
  for (const std::string& id : stored)
    home.write_perch(id, ended_process_id());
  EXPECT_EQ(Zarn(home, {"setup", "COM1"}).run().code, 2) << "a new perch under a refused id";
  EXPECT_EQ(Zarn(home, {"setup", emoji + "x"}).run().code, 2) << "a new perch under a refused id";
  const Result list = Zarn(home, {"list", "--all"}).run();
  for (const std::string& id : stored) {
    EXPECT_THAT(list.err, HasSubstr("OFFLINE:" + id + "\n"));
    ASSERT_EQ(Zarn(home, {"send", id, "boss"}).input("kept\n").run().code, 0) << id;
    EXPECT_EQ(poll_once(home, id), "kept\n__REPLY_TO__:boss\n") << id;
  }
  // The message sent in the loop has already been polled, so this one lets stop --all meet a perch
  // that still has a message waiting.
  ASSERT_EQ(Zarn(home, {"send", emoji, "boss"}).input("again\n").run().code, 0);
  const Result stop = Zarn(home, {"stop", "--all"}).run();
  EXPECT_EQ(stop.code, 0) << stop.err;
  EXPECT_THAT(stop.err, HasSubstr("STOPPED:" + emoji));
  // Covers every stored id, including COM0, which no STOPPED check names. The directory itself
  // must remain, since is_empty throws when the path does not exist.
  EXPECT_TRUE(fs::is_empty(home.path() / ".qmr" / "zarnery"));
}

}  // namespace
}  // namespace zarn_test
