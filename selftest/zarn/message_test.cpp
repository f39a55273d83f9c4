// deliver, send, reply, and who the caller is when its id is not given.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <fstream>
#include <sstream>

#include "zarn_run.hpp"

namespace zarn_test {
namespace {

using testing::HasSubstr;
using testing::Not;
using namespace std::chrono_literals;

// Each test runs the zarn program against its own home and checks the exit code, the report on
// stderr and what the receiving perch then yields. A message goes in by deliver, send or reply,
// and poll_once takes it out again with the sender named in a __REPLY_TO__ line. A reply needs an
// earlier message from the one it answers, so those tests first deliver one way and then reply the
// other. The later tests leave out the caller's id and steer how it is found through
// ZARN_SESSION_ID and last_used in LIVE_AGENT_IDS.json.
TEST(Deliver, StoresTheMessageForThePerch) {
  TempHome home;
  Zarn(home, {"setup", "recvr"}).run();
  const Result deliver = Zarn(home, {"deliver", "recvr", "senderid"}).input("hello world\n").run();
  EXPECT_EQ(deliver.code, 0);
  EXPECT_THAT(deliver.err, HasSubstr("SENT:recvr"));
  EXPECT_EQ(deliver.out, "");
  EXPECT_EQ(poll_once(home, "recvr"), "hello world\n__REPLY_TO__:senderid\n");
}

TEST(Deliver, ReachesAPerchWrittenWithoutZarn) {
  TempHome home;
  home.write_perch("plain", 999999);  // just inbox, ready and info.json
  const Result deliver = Zarn(home, {"deliver", "plain", "me"}).input("hi\n").run();
  EXPECT_EQ(deliver.code, 0) << deliver.err;
  EXPECT_EQ(poll_once(home, "plain"), "hi\n__REPLY_TO__:me\n");
}

TEST(Deliver, ToAMissingPerchFailsWithExit1) {
  TempHome home;
  const Result deliver = Zarn(home, {"deliver", "nosuchid", "fromid"}).input("msg\n").run();
  EXPECT_EQ(deliver.code, 1);
  EXPECT_THAT(deliver.err, HasSubstr("NO_PERCH:nosuchid"));
  // A failed deliver must not create the perch as a side effect, or the next message to the
  // mistyped id would seem to arrive.
  EXPECT_FALSE(fs::exists(home.perch("nosuchid")));
}

TEST(Send, ToAMissingPerchFailsWithExit1) {
  TempHome home;
  const Result send = Zarn(home, {"send", "nosuchid", "fromid"}).input("msg\n").run();
  EXPECT_EQ(send.code, 1);
  EXPECT_THAT(send.err, HasSubstr("NO_PERCH:nosuchid"));
}

TEST(Send, PassesTheBodyByteForByte) {
  TempHome home;
  Zarn(home, {"setup", "bytes"}).run();
  // The length is given because the text holds a NUL: without it the string would end after
  // "line\r\nnul", 9 of the 17 bytes. The CR, the NUL and the lone \xff would each show a
  // text-mode or UTF-8 conversion on the way.
  const std::string body("line\r\nnul\0byte \xff\n", 17);
  EXPECT_EQ(Zarn(home, {"send", "bytes", "me"}).input(body).run().code, 0);
  EXPECT_EQ(poll_once(home, "bytes"), body + "__REPLY_TO__:me\n");
}

// The marker must start a line of its own, so "world" gains a line feed. A body that already ends
// in one, as in the tests above, gets no second.
TEST(Send, EndsATextWithoutLineFeedForTheReplyMarker) {
  TempHome home;
  Zarn(home, {"setup", "short"}).run();
  Zarn(home, {"send", "short", "me"}).input("world").run();
  EXPECT_EQ(poll_once(home, "short"), "world\n__REPLY_TO__:me\n");
}

TEST(Reply, AnswersAPerchThatWrote) {
  TempHome home;
  Zarn(home, {"setup", "replier"}).run();
  Zarn(home, {"setup", "target"}).run();
  // This puts a message from "target" into the replier's perch, which is what entitles the replier
  // to answer.
  Zarn(home, {"deliver", "replier", "target"}).input("original message\n").run();
  // The first id is the one being answered and the second is the caller, the same order as in
  // send.
  const Result reply = Zarn(home, {"reply", "target", "replier"}).input("reply body\n").run();
  EXPECT_EQ(reply.code, 0);
  EXPECT_THAT(reply.err, HasSubstr("REPLIED:target"));
  EXPECT_EQ(poll_once(home, "target"), "reply body\n__REPLY_TO__:replier\n");
}

TEST(Reply, WithoutAMessageToAnswerSendsNothing) {
  TempHome home;
  Zarn(home, {"setup", "replier"}).run();
  Zarn(home, {"setup", "target"}).run();
  // The replier's inbox is not empty here, so the refusal below must depend on who wrote and not
  // merely on whether anything is waiting.
  Zarn(home, {"deliver", "replier", "stranger"}).input("not from target\n").run();
  const Result reply = Zarn(home, {"reply", "target", "replier"}).input("reply body\n").run();
  EXPECT_EQ(reply.code, 1);
  EXPECT_THAT(reply.err, HasSubstr("NO_MESSAGES:target"));
  EXPECT_THAT(reply.err, Not(HasSubstr("REPLIED:")));
  EXPECT_EQ(home.inbox_entries("target"), 0u);
}

// "target" has written but has no perch. The reply therefore passes the check for a message to
// answer and fails on the perch, with NO_PERCH where the test above gets NO_MESSAGES.
TEST(Reply, ToAPerchThatHasGoneFails) {
  TempHome home;
  Zarn(home, {"setup", "replier"}).run();
  Zarn(home, {"deliver", "replier", "target"}).input("hello\n").run();
  const Result reply = Zarn(home, {"reply", "target", "replier"}).input("reply body\n").run();
  EXPECT_EQ(reply.code, 1);
  EXPECT_THAT(reply.err, HasSubstr("NO_PERCH:target"));
}

#ifndef _WIN32
struct SenderRecordCase {
  const char* name;
  // Puts something at `record`, the sender record of "me"; `victim` is a file of the home.
  void (*plant)(const fs::path& record, const fs::path& victim);
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; otherwise it
// would dump the bytes of the struct.
void PrintTo(const SenderRecordCase& c, std::ostream* out) {
  *out << c.name;
}

class PlantedSenderRecord : public testing::TestWithParam<SenderRecordCase> {};

// What stands under a sender's name in senders/ is replaced by the sender's record: never
// followed to what it points at, never waited on, never a reason to refuse the message;
// the record then lets the perch reply to that sender.
TEST_P(PlantedSenderRecord, IsReplacedByTheRecord) {
  TempHome home;
  Zarn(home, {"setup", "p"}).run();
  // "me" needs a perch only for the reply at the end; sending does not require one of the sender.
  Zarn(home, {"setup", "me"}).run();
  home.write("victim", "the victim's own text\n");
  const fs::path record = home.perch("p") / "senders" / "me";
  GetParam().plant(record, home.path() / "victim");
  // Opening a FIFO normally blocks until the other end is opened, so a send that opened the
  // planted one would hang here.
  const Result send = Zarn(home, {"send", "p", "me"}).input("hello\n").run(20s);
  EXPECT_EQ(send.code, 0) << send.err;
  EXPECT_THAT(send.err, HasSubstr("SENT:p"));
  std::ifstream victim(home.path() / "victim", std::ios::binary);
  std::ostringstream victim_text;
  victim_text << victim.rdbuf();
  EXPECT_EQ(victim_text.str(), "the victim's own text\n");
  // symlink_status looks at the entry itself. Plain is_regular_file(record) would follow a link
  // left in place to the victim and pass wrongly.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(record)));
  // The record is empty: the file's name alone says who wrote. A size other than 0 would mean that
  // something else still stands there.
  EXPECT_EQ(fs::file_size(record), 0u);
  const Result reply = Zarn(home, {"reply", "me", "p"}).input("back\n").run();
  EXPECT_EQ(reply.code, 0) << reply.err;
  EXPECT_THAT(reply.err, HasSubstr("REPLIED:me"));
}

INSTANTIATE_TEST_SUITE_P(
    Plants, PlantedSenderRecord,
    testing::Values(SenderRecordCase{"LinkToAFile",
                                     [](const fs::path& record, const fs::path& victim) {
                                       fs::create_symlink(victim, record);
                                     }},
                    SenderRecordCase{"LinkToNothing",
                                     [](const fs::path& record, const fs::path& victim) {
                                       // Nothing creates the ".gone" file, so the link dangles. An
                                       // existence check that follows links reports such an entry
                                       // as absent, although the name is taken.
                                       fs::create_symlink(victim.string() + ".gone", record);
                                     }},
                    SenderRecordCase{"Fifo",
                                     [](const fs::path& record, const fs::path&) {
                                       // The ASSERT returns from this lambda only; the test body
                                       // goes on, but is already marked as failed.
                                       ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
                                     }}),
    [](const auto& test) { return std::string(test.param.name); });
#endif

// An absent input means that the test gives the command no input at all, which differs from giving
// it an empty one.
struct ResolutionCase {
  const char* name;
  std::vector<std::string> arguments;
  std::optional<std::string> input;
};

class ResolutionFailure : public testing::TestWithParam<ResolutionCase> {};

// With no id given, no session and no last_used id, the caller has no perch: exit 1 and
// the resolution message, never a usage error, and nothing is sent.
TEST_P(ResolutionFailure, ExitsWith1AndSaysSo) {
  TempHome home;
  // The target exists, so for the cases that name it the failure can come only from the unknown
  // caller.
  Zarn(home, {"setup", "targetid"}).run();
  Zarn run(home, GetParam().arguments);
  if (GetParam().input) run.input(*GetParam().input);
  const Result result = run.run();
  EXPECT_EQ(result.code, 1);
  EXPECT_THAT(result.err, HasSubstr("Could not determine your perch"));
  // HasSubstr heeds case, so both spellings are ruled out.
  EXPECT_THAT(result.err, Not(HasSubstr("Usage:")));
  EXPECT_THAT(result.err, Not(HasSubstr("usage:")));
  EXPECT_EQ(home.inbox_entries("targetid"), 0u);
  // A command that cannot tell whose perch it acts on, such as reboot or signoff, must leave the
  // one perch that exists as it was.
  EXPECT_TRUE(fs::exists(home.perch("targetid") / "ready"));
}

// SendToMissing names a perch that was not set up and still expects the resolution message, so the
// caller is settled before the target is looked for. In Signoff the lone "true" must be read as
// the command's own argument and not as a perch id. The case names become parts of test names, so
// they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Commands, ResolutionFailure,
    testing::Values(ResolutionCase{"Reboot", {"reboot"}, std::nullopt},
                    ResolutionCase{"Send", {"send", "targetid"}, "send body\n"},
                    ResolutionCase{"SendToMissing", {"send", "sometarget"}, "send body\n"},
                    ResolutionCase{"Reply", {"reply", "targetid"}, "reply body\n"},
                    ResolutionCase{"Deliver", {"deliver", "targetid"}, "test message\n"},
                    ResolutionCase{"Signoff", {"live", "signoff", "true"}, std::nullopt},
                    ResolutionCase{"PsycheDownload", {"live", "psyche-download"}, std::nullopt},
                    ResolutionCase{"Commune", {"live", "commune", "hello"}, "world"}),
    [](const auto& test) { return std::string(test.param.name); });

// The cases above run as Commands/ResolutionFailure, so this plain test can share the suite's word
// without a clash.
TEST(ResolutionFailure, OfDeliverPointsToSend) {
  TempHome home;
  Zarn(home, {"setup", "targetid"}).run();
  const Result deliver = Zarn(home, {"deliver", "targetid"}).input("test message\n").run();
  EXPECT_THAT(deliver.err, HasSubstr("zarn send"));
}

TEST(Resolution, UsesTheLastIdOfTheAgentHost) {
  TempHome home;
  Zarn(home, {"setup", "target"}).run();
  // No perch "me" is set up: last_used is enough to name the sender.
  home.write(".claude/LIVE_AGENT_IDS.json", R"({"ids":["me"],"last_used":"me"})");
  const Result send = Zarn(home, {"send", "target"}).input("hi\n").run();
  EXPECT_EQ(send.code, 0) << send.err;
  EXPECT_EQ(poll_once(home, "target"), "hi\n__REPLY_TO__:me\n");
}

TEST(Resolution, PrefersThePerchOfTheSession) {
  TempHome home;
  Zarn(home, {"setup", "target"}).run();
  // Setup stores the session id with the perch, and the send below finds "mine" by that same
  // value.
  Zarn(home, {"setup", "mine"}).env("ZARN_SESSION_ID", "sess-7").run();
  // last_used names a different id, so the sender shown in the marker tells which source won.
  home.write(".claude/LIVE_AGENT_IDS.json", R"({"ids":[],"last_used":"other"})");
  const Result send =
      Zarn(home, {"send", "target"}).env("ZARN_SESSION_ID", "sess-7").input("hi\n").run();
  EXPECT_EQ(send.code, 0) << send.err;
  EXPECT_EQ(poll_once(home, "target"), "hi\n__REPLY_TO__:mine\n");
}

TEST(Resolution, FallsBackWhenNoPerchHasTheSession) {
  TempHome home;
  Zarn(home, {"setup", "target"}).run();
  // "ids" is empty and "other" is still used, so last_used need not be listed there.
  home.write(".claude/LIVE_AGENT_IDS.json", R"({"ids":[],"last_used":"other"})");
  Zarn(home, {"send", "target"}).env("ZARN_SESSION_ID", "sess-none").input("hi\n").run();
  EXPECT_EQ(poll_once(home, "target"), "hi\n__REPLY_TO__:other\n");
}

TEST(Resolution, RefusesToGuessBetweenPerchesOfOneSession) {
  TempHome home;
  Zarn(home, {"setup", "target"}).run();
  Zarn(home, {"setup", "first"}).env("ZARN_SESSION_ID", "shared").run();
  Zarn(home, {"setup", "second"}).env("ZARN_SESSION_ID", "shared").run();
  const Result send =
      Zarn(home, {"send", "target"}).env("ZARN_SESSION_ID", "shared").input("hi\n").run();
  EXPECT_EQ(send.code, 1);
  EXPECT_THAT(send.err, HasSubstr("Could not determine your perch"));
  // The message names both candidates, so the caller can see which ids to choose from.
  EXPECT_THAT(send.err, HasSubstr("first, second"));
  EXPECT_EQ(home.inbox_entries("target"), 0u);
}

TEST(Resolution, IgnoresAMalformedAgentHostFile) {
  TempHome home;
  // This is well-formed JSON whose last_used is a number, so it gives no id.
  home.write(".claude/LIVE_AGENT_IDS.json", R"({"last_used": 5})");
  EXPECT_EQ(Zarn(home, {"reboot"}).run().code, 1);
  // The closing brace is missing. "me" could be picked out by a plain text search, but a file that
  // does not parse must give no id.
  home.write(".claude/LIVE_AGENT_IDS.json", R"({"last_used":"me")");
  EXPECT_EQ(Zarn(home, {"reboot"}).run().code, 1);
}

// Nesting far deeper than any file of the agent host is refused, not followed to a crash.
TEST(Resolution, RefusesAnAgentHostFileNestedBeyondReason) {
  TempHome home;
  const std::size_t depth = 1'000'000;
  // The brackets balance, so the text is valid JSON with a usable last_used after them; depth
  // alone is the reason to refuse it. A parser that recursed once for each bracket would go a
  // million calls deep.
  home.write(".claude/LIVE_AGENT_IDS.json", "{\"ids\":" + std::string(depth, '[') +
                                                std::string(depth, ']') + ",\"last_used\":\"me\"}");
  const Result reboot = Zarn(home, {"reboot"}).run();
  EXPECT_EQ(reboot.code, 1);
  EXPECT_THAT(reboot.err, HasSubstr("Could not determine your perch"));
}

TEST(Reboot, SetsTheCallersPerchUpAgainKeepingItsMessages) {
  TempHome home;
  Zarn(home, {"setup", "mine"}).env("ZARN_SESSION_ID", "sess-r").run();
  Zarn(home, {"deliver", "mine", "friend"}).input("kept\n").run();
  // With the marker removed first, its presence after the reboot proves that the reboot made it
  // again.
  fs::remove(home.perch("mine") / "ready");
  const Result reboot = Zarn(home, {"reboot"}).env("ZARN_SESSION_ID", "sess-r").run();
  EXPECT_EQ(reboot.code, 0);
  EXPECT_THAT(reboot.err, HasSubstr("READY:mine"));
  EXPECT_TRUE(fs::exists(home.perch("mine") / "ready"));
  EXPECT_EQ(poll_once(home, "mine"), "kept\n__REPLY_TO__:friend\n");
}

}  // namespace
}  // namespace zarn_test
