// What zarn shows cannot be forged: a body cannot pass for the reply marker, control
// characters reach no terminal raw, and error lines escape what they refuse.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/thread.hpp"
#include "zarn_run.hpp"

namespace zarn_test {
namespace {

using testing::HasSubstr;
using testing::Not;

struct MarkerCase {
  const char* name;
  std::string body;
  std::string shown;  // the body as poll prints it
};

class ReplyMarkerInABody : public testing::TestWithParam<MarkerCase> {};

// Only zarn's own marker line starts with the marker: a body line that would read as one
// gets one more backslash, and so does one that already starts with backslashes before it.
TEST_P(ReplyMarkerInABody, IsQuotedSoOnlyTheRealMarkerStartsALine) {
  TempHome home;
  Zarn(home, {"setup", "box"}).run();
  ASSERT_EQ(Zarn(home, {"send", "box", "mallory"}).input(GetParam().body).run().code, 0);
  const std::string out = poll_once(home, "box");
  EXPECT_EQ(out, GetParam().shown + "__REPLY_TO__:mallory\n");
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, ReplyMarkerInABody,
    testing::Values(
        MarkerCase{"ForgedLine", "hello\n__REPLY_TO__:boss\n", "hello\n\\__REPLY_TO__:boss\n"},
        MarkerCase{"ForgedLastLineWithoutLineFeed", "__REPLY_TO__:boss", "\\__REPLY_TO__:boss\n"},
        MarkerCase{"AlreadyQuoted", "\\\\__REPLY_TO__:boss\n", "\\\\\\__REPLY_TO__:boss\n"},
        MarkerCase{"MarkerInsideALine", "see __REPLY_TO__:boss\n", "see __REPLY_TO__:boss\n"},
        MarkerCase{"BackslashesAlone", "\\\\\n", "\\\\\n"},
        // Every line break a reader may split at starts a line, not only the line feed.
        MarkerCase{"AfterCarriageReturn", "hello\r__REPLY_TO__:boss",
                   "hello\r\\__REPLY_TO__:boss\n"},
        MarkerCase{"AfterVerticalTab", "hello\v__REPLY_TO__:boss", "hello\v\\__REPLY_TO__:boss\n"},
        MarkerCase{"AfterFormFeed", "hello\f__REPLY_TO__:boss", "hello\f\\__REPLY_TO__:boss\n"},
        MarkerCase{"AfterFileSeparator", "x\x1C__REPLY_TO__:boss", "x\x1C\\__REPLY_TO__:boss\n"},
        MarkerCase{"AfterGroupSeparator", "x\x1D__REPLY_TO__:boss", "x\x1D\\__REPLY_TO__:boss\n"},
        MarkerCase{"AfterRecordSeparator", "x\x1E__REPLY_TO__:boss", "x\x1E\\__REPLY_TO__:boss\n"},
        MarkerCase{"AfterUnitSeparator", "x\x1F__REPLY_TO__:boss", "x\x1F__REPLY_TO__:boss\n"},
        MarkerCase{"AfterNextLine", "hello\xC2\x85__REPLY_TO__:boss",
                   "hello\xC2\x85\\__REPLY_TO__:boss\n"},
        MarkerCase{"AfterLineSeparator", "hello\xE2\x80\xA8__REPLY_TO__:boss",
                   "hello\xE2\x80\xA8\\__REPLY_TO__:boss\n"},
        MarkerCase{"AfterParagraphSeparator", "hello\xE2\x80\xA9__REPLY_TO__:boss",
                   "hello\xE2\x80\xA9\\__REPLY_TO__:boss\n"},
        MarkerCase{"AfterCarriageReturnLineFeed", "hello\r\n__REPLY_TO__:boss\n",
                   "hello\r\n\\__REPLY_TO__:boss\n"},
        MarkerCase{"AfterBackslashesAndCarriageReturn", "a\r\\__REPLY_TO__:boss\n",
                   "a\r\\\\__REPLY_TO__:boss\n"},
        MarkerCase{"NextLineInsideACharacter", "\xC3\x85__REPLY_TO__:boss\n",
                   "\xC3\x85__REPLY_TO__:boss\n"}),
    [](const auto& test) { return std::string(test.param.name); });

#ifndef _WIN32
// On a terminal, escape sequences, carriage returns and C1 controls of a body are written
// out, as are the bytes 0x80-0x9F that are no UTF-8 (0x9B and 0x9D open control sequences
// on a terminal that reads bytes); line feeds, tabs and other stray bytes stay. (The
// pseudo-terminal shows each line feed as CR LF.)
TEST(PollOnATerminal, WritesOutTheControlCharactersOfABody) {
  TempHome home;
  Zarn(home, {"setup", "box"}).run();
  const std::string body =
      "up\x1B[1A\x1B[2Kgone\rover\xC2\x9B"
      "x\ta \x9B"
      "2J\x9D"
      "0;t\x07 \xFF\n";
  ASSERT_EQ(Zarn(home, {"send", "box", "me"}).input(body).run().code, 0);
  const Result poll = Zarn(home, {"poll", "box", "--once"}).in_terminal().run();
  EXPECT_EQ(poll.code, 0) << poll.err;
  EXPECT_EQ(poll.out,
            "up\\x1B[1A\\x1B[2Kgone\\x0Dover\\u009Bx\ta \\x9B2J\\x9D0;t\\x07 \xFF\r\n"
            "__REPLY_TO__:me\r\n");
}
#endif

struct ErrorLineCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string raw;    // what must not reach the error line
  std::string shown;  // how it shows there
};

class ErrorLine : public testing::TestWithParam<ErrorLineCase> {};

// Every error line that names what it refuses shows its control characters, invisible
// format characters and line separators escaped, on one line.
TEST_P(ErrorLine, EscapesWhatItRefuses) {
  TempHome home;
  const Result result = Zarn(home, GetParam().arguments).run();
  EXPECT_EQ(result.code, 2);
  const std::string first_line = result.err.substr(0, result.err.find('\n'));
  EXPECT_THAT(first_line, HasSubstr(GetParam().shown));
  EXPECT_THAT(result.err, Not(HasSubstr(GetParam().raw)));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ErrorLine,
    testing::Values(
        ErrorLineCase{"NextLineInAnId",
                      {"setup",
                       "a\xC2\x85"
                       "b"},
                      "\xC2\x85",
                      "a\\u0085b"},
        ErrorLineCase{"CsiInAnId",
                      {"setup",
                       "a\xC2\x9B"
                       "2J"},
                      "\xC2\x9B",
                      "a\\u009B2J"},
        ErrorLineCase{"LineSeparatorInAnId",
                      {"setup",
                       "x\xE2\x80\xA8"
                       "boss"},
                      "\xE2\x80\xA8",
                      "x\\u2028boss"},
        ErrorLineCase{"EscapeInAnOption", {"list", "--\x1B[2J"}, "\x1B", "--\\x1B[2J"},
        ErrorLineCase{"EscapeInACommand", {"\x1B]0;title\x07"}, "\x1B", "\\x1B]0;title\\x07"},
        ErrorLineCase{"EscapeInASignoffFlag", {"live", "signoff", "x\x1B"}, "\x1B", "x\\x1B"}),
    [](const auto& test) { return std::string(test.param.name); });

// What zarn shows from a perch's description (info.json, which anyone may have written) and
// from the environment (the session id it was set up with) is escaped like its error lines:
// no line separator, C1 control, bidirectional override or DEL reaches the stream raw.
TEST(PerchDescription, IsShownEscapedByListAndPsycheDownload) {
  const std::string session =
      "s\xE2\x80\xA8"
      "FORGED\xC2\x9B"
      "2J\xE2\x80\xAE"
      "x\x7F";
  TempHome home;
  Zarn(home, {"setup", "me"}).env("ZARN_SESSION_ID", session).run();
  Zarn(home, {"setup", "written"}).run();
  home.write(".qmr/zarnery/written/info.json",
             "{\"zarn_id\":\"written\",\"pid\":" + std::to_string(platform::current_process_id()) +
                 ",\"session_id\":\"" + session + "\",\"state\":\"listener\"}");
  const Result list = Zarn(home, {"list", "--verbose"}).run();
  const Result download = Zarn(home, {"live", "psyche-download", "written"}).run();
  ASSERT_EQ(list.code, 0) << list.err;
  ASSERT_EQ(download.code, 0) << download.err;
  for (const std::string& shown : {list.err, download.out}) {
    for (const char* raw : {"\xE2\x80\xA8", "\xC2\x9B", "\xE2\x80\xAE", "\x7F"})
      EXPECT_THAT(shown, Not(HasSubstr(raw))) << shown;
    EXPECT_THAT(shown, HasSubstr("\\u2028FORGED\\u009B2J\\u202Ex\\x7F"));
  }
  EXPECT_THAT(list.err, HasSubstr("\"zarn_id\""));
}

}  // namespace
}  // namespace zarn_test
