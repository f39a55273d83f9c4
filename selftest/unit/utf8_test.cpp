#include "text/utf8.hpp"

#include <gtest/gtest.h>

namespace {

struct DecodeCase {
  std::string bytes;
  std::string expected;
};

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, ReplacesEachMaximalInvalidSubsequence) {
  EXPECT_EQ(text::decode_lossy(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeTest,
    testing::Values(
        DecodeCase{"", ""}, DecodeCase{"READY:testid\r\n", "READY:testid\r\n"},
        DecodeCase{"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        // A lone continuation byte, and a byte that never starts a sequence.
        DecodeCase{"a\x80z", std::string("a") + kReplacement + "z"},
        DecodeCase{"\xFF", kReplacement},
        // A truncated sequence is one replacement, also at the very end.
        DecodeCase{"\xE2\x82z", std::string(kReplacement) + "z"},
        DecodeCase{"ok\xF0\x9F\x98", std::string("ok") + kReplacement},
        // Overlong forms and surrogates: the lead cannot start them, so each byte is one.
        DecodeCase{"\xC0\xAF", std::string(kReplacement) + kReplacement},
        DecodeCase{"\xE0\x80\xAF", std::string(kReplacement) + kReplacement + kReplacement},
        DecodeCase{"\xED\xA0\x80", std::string(kReplacement) + kReplacement + kReplacement},
        DecodeCase{"\xF0\x80\x80", std::string(kReplacement) + kReplacement + kReplacement},
        // Above U+10FFFF.
        DecodeCase{"\xF4\x90\x80\x80",
                   std::string(kReplacement) + kReplacement + kReplacement + kReplacement},
        // A token never matches across a replacement.
        DecodeCase{"REA\xFF"
                   "DY",
                   std::string("REA") + kReplacement + "DY"}));

TEST(Utf8Validity, TellsValidFromInvalid) {
  EXPECT_TRUE(text::is_valid_utf8("h\xC3\xA9llo"));
  EXPECT_FALSE(text::is_valid_utf8("h\xC3llo"));
  EXPECT_FALSE(text::is_valid_utf8("\xED\xA0\x80"));
}

}  // namespace
