#include <gtest/gtest.h>

#include "driver/rendering.hpp"
#include "text/quoted.hpp"

namespace {

struct QuotedCase {
  const char* text;
  const char* shown;
};

class QuotedText : public testing::TestWithParam<QuotedCase> {};

TEST_P(QuotedText, ShowsEveryCharacterThatWasThere) {
  EXPECT_EQ(text::quoted(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, QuotedText,
    testing::Values(
        // Two captured lines, as the deferred scenario shows them.
        QuotedCase{"REAL_MESSAGE\nDEFERRED_NOTICE\n", R"("REAL_MESSAGE\nDEFERRED_NOTICE\n")"},
        QuotedCase{"", R"("")"}, QuotedCase{"a\\b\"c'd", R"("a\\b\"c'd")"},
        QuotedCase{"\r\t", R"("\r\t")"}, QuotedCase{"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
        QuotedCase{"\xc2\x85", R"("\u{85}")"},  // a C1 control
        // Invisible characters: zero width space, byte order mark, no-break space.
        QuotedCase{"a\u200bb\ufeffc\u00a0", R"("a\u{200b}b\u{feff}c\u{a0}")"},
        // A combining acute accent after e is shown, not merged into the e.
        QuotedCase{"e\u0301", R"("e\u{301}")"},
        QuotedCase{"\ue000\U0010fffd", R"("\u{e000}\u{10fffd}")"},  // private use
        QuotedCase{"\xef\xbf\xbf", R"("\u{ffff}")"},                // a noncharacter
        // Printable characters beyond ASCII appear as they are.
        QuotedCase{"caf\u00e9 \u65e5\u672c \U0001f600", "\"caf\u00e9 \u65e5\u672c \U0001f600\""},
        // Invalid UTF-8 shows as the replacement character.
        QuotedCase{"a\xff"
                   "b",
                   "\"a\ufffd"
                   "b\""}));

TEST(ExitStatusRendering, ShowsTheCodeAsUnsigned) {
  EXPECT_EQ(driver::exit_status_rendering(0), "ExitStatus(ExitStatus(0))");
  EXPECT_EQ(driver::exit_status_rendering(1), "ExitStatus(ExitStatus(1))");
  // A process ended by a signal has no code: -1, read as unsigned.
  EXPECT_EQ(driver::exit_status_rendering(-1), "ExitStatus(ExitStatus(4294967295))");
}

}  // namespace
