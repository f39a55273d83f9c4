// live commune, signoff and psyche-download.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "zarn_run.hpp"

namespace zarn_test {
namespace {

using testing::HasSubstr;
using testing::Not;

// Three perches exist but COMMUNED:1 is expected: the sender does not write to itself, and the
// worker is no listener. The inbox counts at the end confirm that neither got a message.
TEST(Commune, WithTheSendersIdWritesToEveryOtherListener) {
  TempHome home;
  Zarn(home, {"setup", "communer"}).run();
  Zarn(home, {"setup", "other"}).run();
  home.write_perch("worker", 999999, "working");
  // The only word after commune is the id of a perch, so it names the sender and the text comes
  // from standard input.
  const Result commune =
      Zarn(home, {"live", "commune", "communer"}).input("my commune message").run();
  EXPECT_EQ(commune.code, 0) << commune.err;
  // Without its first letter the word matches both "Usage:" and "usage:", so a usage text in
  // either spelling fails the test.
  EXPECT_THAT(commune.err, Not(HasSubstr("sage:")));
  EXPECT_THAT(commune.err, HasSubstr("SENT:other"));
  EXPECT_THAT(commune.err, HasSubstr("COMMUNED:1"));
  // The input had no line feed at its end, yet poll's output has one, so the reply line starts on
  // a line of its own.
  EXPECT_EQ(poll_once(home, "other"), "my commune message\n__REPLY_TO__:communer\n");
  EXPECT_EQ(home.inbox_entries("communer"), 0u);
  EXPECT_EQ(home.inbox_entries("worker"), 0u);
}

TEST(Commune, TakesItsTextFromTheWordsForTheSessionsPerch) {
  TempHome home;
  Zarn(home, {"setup", "mine"}).env("ZARN_SESSION_ID", "s").run();
  Zarn(home, {"setup", "other"}).run();
  // No sender is named here: hello is not the id of a perch, so both words are text, joined by a
  // space. The sender is mine, the perch set up under the same ZARN_SESSION_ID, and standard input
  // goes unused.
  const Result commune = Zarn(home, {"live", "commune", "hello", "there"})
                             .env("ZARN_SESSION_ID", "s")
                             .input("ignored")
                             .run();
  EXPECT_EQ(commune.code, 0) << commune.err;
  EXPECT_EQ(poll_once(home, "other"), "hello there\n__REPLY_TO__:mine\n");
}

struct SignoffCase {
  const char* flag;
  // How many entries the inbox of other must hold afterwards: 1 for the announcement, 0 when the
  // perch leaves silently.
  std::size_t messages_for_other;
};

class Signoff : public testing::TestWithParam<SignoffCase> {};

TEST_P(Signoff, RemovesThePerchAnnouncingItWhenTrue) {
  TempHome home;
  Zarn(home, {"setup", "leaving"}).run();
  Zarn(home, {"setup", "other"}).run();
  const Result signoff = Zarn(home, {"live", "signoff", "leaving", GetParam().flag}).run();
  EXPECT_EQ(signoff.code, 0) << signoff.err;
  EXPECT_THAT(signoff.err, HasSubstr("STOPPED:leaving"));
  EXPECT_FALSE(fs::exists(home.perch("leaving")));
  EXPECT_EQ(home.inbox_entries("other"), GetParam().messages_for_other);
}

INSTANTIATE_TEST_SUITE_P(Flags, Signoff,
                         testing::Values(SignoffCase{"true", 1}, SignoffCase{"false", 0}));

TEST(Signoff, OfAMissingPerchFails) {
  TempHome home;
  const Result signoff = Zarn(home, {"live", "signoff", "ghost", "true"}).run();
  // The call is well formed, so a missing perch gives 1, not the 2 of a wrong call.
  EXPECT_EQ(signoff.code, 1);
  EXPECT_THAT(signoff.err, HasSubstr("NO_PERCH:ghost"));
}

TEST(PsycheDownload, ShowsThePerchItsMessagesAndSenders) {
  TempHome home;
  Zarn(home, {"setup", "mind"}).run();
  // Neither alice nor bob has a perch: deliver takes the sender's name as given, and it still
  // shows up under senders.
  Zarn(home, {"deliver", "mind", "alice"}).input("one\n").run();
  Zarn(home, {"deliver", "mind", "bob"}).input("two\n").run();
  const Result download = Zarn(home, {"live", "psyche-download", "mind"}).run();
  EXPECT_EQ(download.code, 0);
  EXPECT_THAT(download.out, HasSubstr("\"zarn_id\":\"mind\""));
  EXPECT_THAT(download.out, HasSubstr("pending=2\n"));
  EXPECT_THAT(download.out, HasSubstr("senders=alice,bob\n"));
}

TEST(PsycheDownload, OfAMissingPerchFails) {
  TempHome home;
  const Result download = Zarn(home, {"live", "psyche-download", "ghost"}).run();
  EXPECT_EQ(download.code, 1);
  EXPECT_THAT(download.err, HasSubstr("NO_PERCH:ghost"));
}

struct UsageCase {
  // Becomes part of the test's name, so it must be unique in the suite and hold only letters,
  // digits or underscores.
  const char* name;
  std::vector<std::string> arguments;
};

class WrongCall : public testing::TestWithParam<UsageCase> {};

TEST_P(WrongCall, GetsTheUsageTextAndExit2) {
  TempHome home;
  const Result result = Zarn(home, GetParam().arguments).run();
  EXPECT_EQ(result.code, 2);
  EXPECT_THAT(result.err, HasSubstr("Usage: zarn"));
  EXPECT_EQ(result.out, "");
  // A wrong call must be refused before anything is written. This matters most for setup with an
  // extra word, where the first word alone would have made a perch.
  EXPECT_FALSE(fs::exists(home.path() / ".qmr"));
}

// Some of these calls use words that are valid elsewhere: --deferred belongs to send, and stop
// takes either an id or --all, but not both.
INSTANTIATE_TEST_SUITE_P(
    Calls, WrongCall,
    testing::Values(UsageCase{"NoCommand", {}}, UsageCase{"UnknownCommand", {"bogus"}},
                    UsageCase{"MissingId", {"setup"}}, UsageCase{"ExtraWord", {"setup", "a", "b"}},
                    UsageCase{"UnknownOption", {"list", "--bogus"}},
                    UsageCase{"OptionOfAnotherCommand", {"deliver", "a", "b", "--deferred"}},
                    UsageCase{"StopWithoutTarget", {"stop"}},
                    UsageCase{"StopIdAndAll", {"stop", "a", "--all"}},
                    UsageCase{"LiveAlone", {"live"}}, UsageCase{"UnknownLive", {"live", "bogus"}},
                    UsageCase{"SignoffFlag", {"live", "signoff", "maybe"}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Help, GoesToStandardOutput) {
  TempHome home;
  const Result help = Zarn(home, {"help"}).run();
  EXPECT_EQ(help.code, 0);
  // Help that was asked for goes to standard output with exit code 0, while the same text after a
  // wrong call goes to standard error with 2.
  EXPECT_THAT(help.out, testing::StartsWith("Usage: zarn"));
  EXPECT_EQ(help.err, "");
}

}  // namespace
}  // namespace zarn_test
