// The one rule for perch ids, the same on every system: each rule with ids that break it,
// and ids close to the rules that are valid.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "zarn_run.hpp"

namespace zarn_test {
namespace {

using testing::HasSubstr;
using testing::Not;

// Feeds zarn perch ids that break one naming rule or come just short of breaking it, and checks
// the outcome through its exit code, its message and the files in the home. Rejected ids go
// through setup, which must name the broken rule and write nothing; valid ids must work both as a
// perch and as a sender. The helper here builds ids of an exact length in characters, also from
// characters of several bytes. The last tests cover what one id alone cannot show: two ids
// differing only in case, and an id read from the agent host's file.
std::string repeated(std::string_view text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i)
    result += text;
  return result;
}

// The rule is matched as a substring, so a case can quote just enough of the reason to tell it
// from the others.
struct BrokenRuleCase {
  const char* name;
  std::string id;
  const char* rule;  // part of the reason zarn gives
};

class IdRule : public testing::TestWithParam<BrokenRuleCase> {};

// Declared ahead of the other reasons because the Windows branch below compares against it.
constexpr const char* kNotUtf8 = "not valid UTF-8";

TEST_P(IdRule, RejectsTheIdSayingWhichRuleItBreaks) {
#ifdef _WIN32
  // string_view compares the text; two const char pointers would be compared by address.
  if (std::string_view(GetParam().rule) == kNotUtf8)
    GTEST_SKIP() << "a Windows command line is UTF-16: bytes that are not UTF-8 never reach "
                    "the tool";
#endif
  TempHome home;
  const Result setup = Zarn(home, {"setup", GetParam().id}).run();
  // An invalid id on the command line exits with 2, unlike the 1 for a missing perch or an
  // undetermined caller.
  EXPECT_EQ(setup.code, 2);
  EXPECT_THAT(setup.err, HasSubstr("invalid perch id"));
  EXPECT_THAT(setup.err, HasSubstr(GetParam().rule));
  // One line: an id cannot add lines of its own to the message.
  EXPECT_EQ(setup.err.find('\n'), setup.err.size() - 1) << setup.err;
  // The id is checked before anything is created, so not even the zarnery's parent directory
  // appears.
  EXPECT_FALSE(fs::exists(home.path() / ".qmr"));
}

constexpr const char* kControl = "control character";
// Applies to the first and last character only: " a" and "a " are refused, while "a b" is among
// the valid ids.
constexpr const char* kWhiteSpace = "white space";
// The part before the first dot decides, in either case and without its trailing spaces: "aux
// .log" counts as aux and "com1.tar.gz" as com1. "my.con" and "com10" stay valid, because the name
// must match whole.
constexpr const char* kDevice = "device name";
// Refused anywhere in an id, the middle included, since two ids that look alike could otherwise
// name different perches.
constexpr const char* kInvisible = "invisible format character or a line separator";
constexpr const char* kShowsAsNothing = "shows as nothing";

// Length counts characters, not bytes: 64 four-byte characters are 256 bytes and fail, while the
// valid list has 63 of them, 252 bytes. Where an id breaks several rules, the case fixes which one
// is reported: the forged header also holds a colon but is refused for its control character, and
// "a*b?" is refused for its '*'. Some literals are split in two because a hex escape takes in
// every hex digit that follows: "\xBF" joined to "boss" would read the b as part of the number.
INSTANTIATE_TEST_SUITE_P(
    Ids, IdRule,
    testing::Values(
        BrokenRuleCase{"Empty", "", "empty"},
        BrokenRuleCase{"SixtyFourCharacters", repeated("a", 64), "longer than 63 characters"},
        BrokenRuleCase{"ThreeHundredCharacters", repeated("a", 300), "longer than 63"},
        BrokenRuleCase{"SixtyFourFourByteCharacters", repeated("\xF0\x9F\x90\xA6", 64),
                       "longer than 63"},
        BrokenRuleCase{"InvalidByte", "a\xFF", kNotUtf8},
        BrokenRuleCase{"OverlongSlash", "a\xC0\xAF", kNotUtf8},
        BrokenRuleCase{"Surrogate", "a\xED\xA0\x80", kNotUtf8},
        BrokenRuleCase{"CutShort", "a\xE2\x82", kNotUtf8},
        BrokenRuleCase{"ForgedHeader", "x\nFORGED\ndeferred: no\n\nthe body", kControl},
        BrokenRuleCase{"Tab", "\t", kControl}, BrokenRuleCase{"CarriageReturn", "a\rb", kControl},
        BrokenRuleCase{"Delete", "a\x7F", kControl},
        BrokenRuleCase{"C1Control", "a\xC2\x85", kControl},
        BrokenRuleCase{"Space", " ", kWhiteSpace},
        BrokenRuleCase{"LeadingSpace", " a", kWhiteSpace},
        BrokenRuleCase{"TrailingSpace", "a ", kWhiteSpace},
        BrokenRuleCase{"TrailingNoBreakSpace", "a\xC2\xA0", kWhiteSpace},
        BrokenRuleCase{"LeadingIdeographicSpace",
                       "\xE3\x80\x80"
                       "a",
                       kWhiteSpace},
        BrokenRuleCase{"Less", "a<b", "'<'"}, BrokenRuleCase{"Greater", "a>b", "'>'"},
        BrokenRuleCase{"Colon", "c:escape", "':'"}, BrokenRuleCase{"Quote", "a\"b", "'\"'"},
        BrokenRuleCase{"Slash", "a/b", "'/'"}, BrokenRuleCase{"Backslash", "a\\b", "'\\'"},
        BrokenRuleCase{"Bar", "a|b", "'|'"}, BrokenRuleCase{"StarAndQuestion", "a*b?", "'*'"},
        BrokenRuleCase{"QuestionAlone", "a?b", "'?'"},
        BrokenRuleCase{"Current", ".", "'.' or '..'"},
        BrokenRuleCase{"Parent", "..", "'.' or '..'"},
        BrokenRuleCase{"LeadingDot", ".hidden", "starts with a dot"},
        BrokenRuleCase{"TrailingDot", "trail.", "ends with a dot"},
        BrokenRuleCase{"Con", "con", kDevice}, BrokenRuleCase{"Prn", "PRN", kDevice},
        BrokenRuleCase{"Aux", "Aux", kDevice}, BrokenRuleCase{"Nul", "nul", kDevice},
        BrokenRuleCase{"Com1", "com1", kDevice}, BrokenRuleCase{"Com9", "COM9", kDevice},
        BrokenRuleCase{"Lpt1", "lpt1", kDevice}, BrokenRuleCase{"Lpt9", "LpT9", kDevice},
        BrokenRuleCase{"ComSuperscript", "com\xC2\xB9", kDevice},
        BrokenRuleCase{"Com0", "com0", kDevice}, BrokenRuleCase{"Lpt0", "LPT0", kDevice},
        BrokenRuleCase{"LptSuperscriptTwo", "lpt\xC2\xB2", kDevice},
        BrokenRuleCase{"ComSuperscriptThreeWithExtension", "COM\xC2\xB3.txt", kDevice},
        BrokenRuleCase{"WithExtension", "nul.txt", kDevice},
        BrokenRuleCase{"WithTwoExtensions", "com1.tar.gz", kDevice},
        BrokenRuleCase{"SpaceBeforeExtension", "aux .log", kDevice},
        BrokenRuleCase{"ConsoleInput", "CONIN$", kDevice},
        BrokenRuleCase{"ConsoleOutputLowerCase", "conout$", kDevice},
        BrokenRuleCase{"ConsoleInputWithExtension", "Conin$.txt", kDevice},
        BrokenRuleCase{"ZeroWidthSpace", "boss\xE2\x80\x8B", kInvisible},
        BrokenRuleCase{"ZeroWidthJoinerInside", "bo\xE2\x80\x8Dss", kInvisible},
        BrokenRuleCase{"RightToLeftOverride", "\xE2\x80\xAEssob", kInvisible},
        BrokenRuleCase{"ByteOrderMark",
                       "\xEF\xBB\xBF"
                       "boss",
                       kInvisible},
        BrokenRuleCase{"SoftHyphen", "bo\xC2\xADss", kInvisible},
        BrokenRuleCase{"LineSeparatorInside",
                       "x\xE2\x80\xA8"
                       "boss",
                       kInvisible},
        BrokenRuleCase{"ParagraphSeparatorInside",
                       "x\xE2\x80\xA9"
                       "boss",
                       kInvisible},
        BrokenRuleCase{"TagCharacter", "boss\xF3\xA0\x80\x81", kInvisible},
        BrokenRuleCase{"C1CsiControl", "a\xC2\x9B", kControl},
        // Characters that show as nothing: "boss" and one of them reads as "boss".
        BrokenRuleCase{"EmojiVariationSelector", "boss\xEF\xB8\x8F", kShowsAsNothing},
        BrokenRuleCase{"FirstVariationSelector", "boss\xEF\xB8\x80", kShowsAsNothing},
        BrokenRuleCase{"SupplementaryVariationSelector", "boss\xF3\xA0\x84\x80", kShowsAsNothing},
        BrokenRuleCase{"CombiningGraphemeJoiner", "bo\xCD\x8Fss", kShowsAsNothing},
        BrokenRuleCase{"KhmerInherentVowel", "boss\xE1\x9E\xB4", kShowsAsNothing},
        BrokenRuleCase{"MongolianSelector", "boss\xE1\xA0\x8B", kShowsAsNothing},
        BrokenRuleCase{"HangulFiller", "boss\xE3\x85\xA4", kShowsAsNothing},
        BrokenRuleCase{"HangulChoseongFiller", "boss\xE1\x85\x9F", kShowsAsNothing},
        BrokenRuleCase{"HalfwidthHangulFiller", "boss\xEF\xBE\xA0", kShowsAsNothing},
        BrokenRuleCase{"BrailleBlank", "boss\xE2\xA0\x80", kShowsAsNothing},
        BrokenRuleCase{"Comma", "alice,bob", "','"}),
    [](const auto& test) { return std::string(test.param.name); });

struct ValidCase {
  const char* name;
  std::string id;
};

// Suite for ids that must be accepted, each run in a home of its own.
class ValidId : public testing::TestWithParam<ValidCase> {};

// A valid id names a perch and a sender, and comes back unchanged in the reply marker.
TEST_P(ValidId, NamesAPerchAndASender) {
  TempHome home;
  const std::string& id = GetParam().id;
  const Result setup = Zarn(home, {"setup", id}).run();
  // ASSERT, because the steps below mean nothing without the perch.
  ASSERT_EQ(setup.code, 0) << setup.err;
  EXPECT_THAT(setup.err, HasSubstr("READY:" + id));
  EXPECT_TRUE(fs::exists(home.perch(id) / "ready"));
  Zarn(home, {"setup", "target"}).run();
  // Here the id is the sender, a second way in that must apply the same rule as setup.
  const Result send = Zarn(home, {"send", "target", id}).input("hi\n").run();
  ASSERT_EQ(send.code, 0) << send.err;
  EXPECT_EQ(poll_once(home, "target"), "hi\n__REPLY_TO__:" + id + "\n");
}

// Many of these sit one step from a refused id: 63 characters against 64, "com10" against "com1",
// "conin$x" against "CONIN$", "a.b" against "trail.". "a-" shows that a dash is a problem only at
// the start.
INSTANTIATE_TEST_SUITE_P(
    Ids, ValidId,
    testing::Values(ValidCase{"OneCharacter", "a"},
                    ValidCase{"SixtyThreeCharacters", repeated("a", 63)},
                    ValidCase{"SixtyThreeFourByteCharacters", repeated("\xF0\x9F\x90\xA6", 63)},
                    ValidCase{"Accented", "caf\xC3\xA9"},
                    ValidCase{"Cjk", "\xE6\x97\xA5\xE6\x9C\xAC"}, ValidCase{"InnerSpace", "a b"},
                    ValidCase{"InnerDot", "a.b"}, ValidCase{"Punctuation", "x-y_z+=@#$"},
                    ValidCase{"DeviceNameInside", "console"}, ValidCase{"Com10", "com10"},
                    ValidCase{"Lpt10", "lpt10"}, ValidCase{"DeviceNameLater", "my.con"},
                    ValidCase{"ConsoleNameInside", "conin$x"},
                    ValidCase{"NarrowNoBreakSpaceInside",
                              "a\xE2\x80\xAF"
                              "b"},
                    ValidCase{"InnerDash", "a-"}),
    [](const auto& test) { return std::string(test.param.name); });

// A stray byte shows as the byte it is, so that it never reads as the character of that
// number (\xFF, not \u00FF, which is how a real U+00FF would be escaped).
TEST(IdRule, ShowsAByteThatIsNotUtf8AsTheByte) {
#ifdef _WIN32
  // GTEST_SKIP returns from the test, so the rest does not run on Windows.
  GTEST_SKIP() << "a Windows command line is UTF-16: bytes that are not UTF-8 never reach the tool";
#endif
  TempHome home;
  const Result setup = Zarn(home, {"setup", "a\xFF"}).run();
  EXPECT_EQ(setup.code, 2);
  // The doubled backslash stands for one: the message must show the four characters \xFF after the
  // a, and not the raw byte.
  EXPECT_THAT(setup.err, HasSubstr("'a\\xFF'"));
  EXPECT_THAT(setup.err, Not(HasSubstr("u00FF")));
}

// Ids that differ only in case are one perch on a file system that ignores case: zarn keeps
// them one perch on every system, refusing the second and never reaching the first through it.
TEST(IdRule, RefusesAnIdThatDiffersOnlyInCaseFromAPerch) {
  struct Pair {
    const char* first;
    const char* second;
  };
  // The pairs go beyond ASCII, so folding only A to Z would let the last two through. In the
  // Cyrillic pair each letter changes case, the first downwards and the others upwards, and the
  // last goes from D1 80 to D0 A0, so no single bit or byte offset maps one to the other.
  for (const Pair pair : {Pair{"Box", "box"}, Pair{"caf\xC3\xA9", "CAF\xC3\x89"},
                          Pair{"\xD0\x9C\xD0\xB8\xD1\x80", "\xD0\xBC\xD0\x98\xD0\xA0"}}) {
    SCOPED_TRACE(pair.second);
    // A new home for each pair keeps an earlier pair's perch out of the listing checked below.
    TempHome home;
    ASSERT_EQ(Zarn(home, {"setup", pair.first}).run().code, 0);
    const Result second = Zarn(home, {"setup", pair.second}).run();
    // Exit 1 and not 2: the id is valid in itself and is refused only because of the perch already
    // there.
    EXPECT_EQ(second.code, 1);
    EXPECT_THAT(second.err, HasSubstr("differ only in case"));
    EXPECT_THAT(second.err, Not(HasSubstr("READY:")));
    const Result send = Zarn(home, {"send", pair.second, "me"}).input("hi\n").run();
    EXPECT_EQ(send.code, 1);
    // The message repeats the id as it was typed, not the spelling of the perch that exists.
    EXPECT_THAT(send.err, HasSubstr(std::string("NO_PERCH:") + pair.second));
    // The result is not looked at; what matters is that the first perch survives, which the next
    // two checks show.
    Zarn(home, {"stop", pair.second}).run();
    // The directory listing gives the stored spelling. Asking whether the second path exists would
    // be true for the first perch on a file system that ignores case.
    EXPECT_EQ(home.names_in(".qmr/zarnery"), std::vector<std::string>{pair.first});
    EXPECT_TRUE(fs::exists(home.perch(pair.first) / "ready"));
  }
}

// An id that starts with '-' could not be named on a command line (it reads as an option), so
// none is taken from the agent host either: no perch "-x" or "--all" that only stop --all
// could remove.
TEST(IdRule, RefusesALeadingDashFromTheAgentHost) {
  for (const char* id : {"-x", "--all"}) {
    SCOPED_TRACE(id);
    TempHome home;
    // The id is placed in last_used, so the reboot below, which names no id, has to take it from
    // there.
    home.write(".claude/LIVE_AGENT_IDS.json",
               "{\"ids\":[],\"last_used\":\"" + std::string(id) + "\"}");
    const Result reboot = Zarn(home, {"reboot"}).run();
    // Exit 1, where a bad id typed as an argument gives 2: the command line itself was in order,
    // and the id came from a file.
    EXPECT_EQ(reboot.code, 1);
    EXPECT_THAT(reboot.err, HasSubstr("starts with '-'"));
    EXPECT_EQ(home.names_in(".qmr/zarnery"), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace zarn_test
