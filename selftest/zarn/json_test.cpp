// zarn's JSON reader, through the files it reads: a malformed agent host file or info.json
// is ignored, never half used.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/thread.hpp"
#include "zarn_run.hpp"

namespace zarn_test {
namespace {

using testing::HasSubstr;

struct AgentFileCase {
  const char* name;
  std::string content;
  bool used;  // whether reboot takes "me" from it
};

class AgentHostFile : public testing::TestWithParam<AgentFileCase> {};

// reboot sets up the perch that last_used names, when the file is one valid JSON object.
TEST_P(AgentHostFile, IsUsedOnlyWhenItIsValidJson) {
  TempHome home;
  home.write(".claude/LIVE_AGENT_IDS.json", GetParam().content);
  const Result reboot = Zarn(home, {"reboot"}).run();
  if (GetParam().used) {
    EXPECT_EQ(reboot.code, 0) << reboot.err;
    EXPECT_THAT(reboot.err, HasSubstr("READY:me"));
  } else {
    EXPECT_EQ(reboot.code, 1);
    EXPECT_THAT(reboot.err, HasSubstr("Could not determine your perch"));
    EXPECT_FALSE(fs::exists(home.perch("me")));
  }
}

// Nested `depth` arrays deep inside the document's object.
std::string nested(std::size_t depth) {
  return "{\"ids\":" + std::string(depth, '[') + std::string(depth, ']') + ",\"last_used\":\"me\"}";
}

INSTANTIATE_TEST_SUITE_P(
    Files, AgentHostFile,
    testing::Values(
        AgentFileCase{"Plain", "{\"ids\":[],\"last_used\":\"me\"}", true},
        AgentFileCase{"WhiteSpaceAround", " \n{\"last_used\" : \"me\"}\r\n\t", true},
        AgentFileCase{"EscapedTab", "{\"x\":\"a\\tb\",\"last_used\":\"me\"}", true},
        AgentFileCase{"RawTabInAString", "{\"x\":\"a\tb\",\"last_used\":\"me\"}", false},
        AgentFileCase{"RawLineFeedInAString", "{\"x\":\"a\nb\",\"last_used\":\"me\"}", false},
        AgentFileCase{"RawNulInAString", std::string("{\"x\":\"a\0b\",\"last_used\":\"me\"}", 28),
                      false},
        AgentFileCase{"TextAfterTheDocument", "{\"last_used\":\"me\"} x", false},
        AgentFileCase{"SecondDocument", "{\"last_used\":\"me\"}{}", false},
        // A high surrogate pairs only with a low one written as the very next escape.
        AgentFileCase{"SurrogatePair", "{\"x\":\"\\ud83d\\ude00\",\"last_used\":\"me\"}", true},
        AgentFileCase{"HighSurrogateThenAnotherEscape",
                      "{\"x\":\"\\ud83d\\nde00\",\"last_used\":\"me\"}", false},
        AgentFileCase{"HighSurrogateThenNoLowHalf",
                      "{\"x\":\"\\ud83d\\u0041\",\"last_used\":\"me\"}", false},
        AgentFileCase{"HighSurrogateAlone", "{\"x\":\"\\ud83d\",\"last_used\":\"me\"}", false},
        AgentFileCase{"LowSurrogateAlone", "{\"x\":\"\\ude00\",\"last_used\":\"me\"}", false},
        AgentFileCase{"NestedToTheLimit", nested(64), true},
        AgentFileCase{"NestedOneBeyondTheLimit", nested(65), false}),
    [](const auto& test) { return std::string(test.param.name); });

struct EscapedSessionCase {
  const char* name;
  const char* escaped;  // the session id as info.json writes it, in JSON escapes
  const char* session;  // ZARN_SESSION_ID, in UTF-8
  bool matches;
};

void PrintTo(const EscapedSessionCase& c, std::ostream* out) {
  *out << c.name;
}

class EscapedSession : public testing::TestWithParam<EscapedSessionCase> {};

// An escape decodes to its very character: the perch whose description names the session
// in escapes is found for the session given in UTF-8, and for no other.
TEST_P(EscapedSession, DecodesToTheCharacterItNames) {
  const EscapedSessionCase& c = GetParam();
  TempHome home;
  home.write(".qmr/zarnery/me/info.json", std::string("{\"zarn_id\":\"me\",\"pid\":1,") +
                                              "\"session_id\":\"" + c.escaped +
                                              "\",\"state\":\"listener\"}");
  fs::create_directories(home.perch("me") / "inbox");
  const Result reboot = Zarn(home, {"reboot"}).env("ZARN_SESSION_ID", c.session).run();
  if (c.matches) {
    EXPECT_EQ(reboot.code, 0) << reboot.err;
    EXPECT_THAT(reboot.err, HasSubstr("READY:me"));
  } else {
    EXPECT_EQ(reboot.code, 1) << reboot.err;
    EXPECT_THAT(reboot.err, HasSubstr("Could not determine your perch"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Escapes, EscapedSession,
    testing::Values(
        EscapedSessionCase{"SurrogatePair", "s\\ud83d\\ude00", "s\xF0\x9F\x98\x80", true},
        EscapedSessionCase{"SurrogatePairAtTheTop", "s\\udbff\\udfff", "s\xF4\x8F\xBF\xBF", true},
        EscapedSessionCase{"SurrogatePairNotTheNextCharacter", "s\\ud83d\\ude00",
                           "s\xF0\x9F\x98\x81", false},
        EscapedSessionCase{"TwoByteCharacter", "s\\u00e9", "s\xC3\xA9", true},
        EscapedSessionCase{"ThreeByteCharacter", "s\\u20ac", "s\xE2\x82\xAC", true}),
    [](const auto& test) { return std::string(test.param.name); });

// A perch whose description holds a raw control character is no perch a listing shows.
TEST(PerchDescription, WithARawControlCharacterIsIgnored) {
  TempHome home;
  home.write(".qmr/zarnery/odd/info.json", "{\"zarn_id\":\"odd\",\"pid\":1,\"mode\":\"a\x01\"}");
  fs::create_directories(home.perch("odd") / "inbox");
  home.write(".qmr/zarnery/fine/info.json", "{\"zarn_id\":\"fine\",\"pid\":1,\"mode\":\"a\"}");
  fs::create_directories(home.perch("fine") / "inbox");
  const Result list = Zarn(home, {"list", "--all"}).run();
  EXPECT_THAT(list.err, HasSubstr(":fine"));
  EXPECT_THAT(list.err, testing::Not(HasSubstr("odd")));
}

// A description of `size` bytes for perch "big", of the calling process: valid JSON padded
// with a field of its own.
std::string description_of_size(std::size_t size) {
  const std::string head =
      "{\"zarn_id\":\"big\",\"pid\":" + std::to_string(platform::current_process_id()) +
      ",\"state\":\"listener\",\"pad\":\"";
  const std::string tail = "\"}";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

struct DescriptionSizeCase {
  const char* name;
  std::size_t size;
  bool shown;
};

void PrintTo(const DescriptionSizeCase& c, std::ostream* out) {
  *out << c.name;
}

class DescriptionSize : public testing::TestWithParam<DescriptionSizeCase> {};

// A description is read up to 64 KiB; a larger one is no description: list --verbose leaves
// the perch out and psyche-download refuses it.
TEST_P(DescriptionSize, IsReadUpTo64KiB) {
  const DescriptionSizeCase& c = GetParam();
  TempHome home;
  ASSERT_EQ(Zarn(home, {"setup", "big"}).run().code, 0);
  home.write(".qmr/zarnery/big/info.json", description_of_size(c.size));
  const Result list = Zarn(home, {"list", "--verbose"}).run();
  const Result download = Zarn(home, {"live", "psyche-download", "big"}).run();
  EXPECT_EQ(list.code, 0) << list.err;
  if (c.shown) {
    EXPECT_THAT(list.err, HasSubstr("ACTIVE:big pending=0\n"));
    EXPECT_THAT(list.err, HasSubstr("xxx\"}\n"));
    EXPECT_EQ(download.code, 0) << download.err;
    EXPECT_THAT(download.out, HasSubstr("xxx\"}\n"));
  } else {
    // Sizes and heads: a description that got through would fill the diagnostics.
    const std::string hint = "No online listeners. Pass --all to include offline.\n";
    EXPECT_EQ(list.err.substr(0, 100), hint);
    EXPECT_EQ(list.err.size(), hint.size());
    EXPECT_EQ(download.code, 1);
    EXPECT_THAT(download.err.substr(0, 300), HasSubstr("is not a description zarn can read"));
    EXPECT_EQ(download.out.size(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DescriptionSize,
                         testing::Values(DescriptionSizeCase{"AtTheLimit", 64 * 1024, true},
                                         DescriptionSizeCase{"OneByteBeyond", 64 * 1024 + 1, false},
                                         DescriptionSizeCase{"FarBeyond", 1024 * 1024, false}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace zarn_test
