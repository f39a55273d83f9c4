/*
 * Checks the pieces that JSON output is built from: escaping of string bytes, doubles as plain
 * decimals, and durations as seconds. Each table row pairs an input with the exact text expected
 * for it. The decimals are also parsed back and must give the same double again.
 */
#include "harness/reports/json_text.hpp"
#include "text/json_escaped.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace {

struct EscapeCase {
  // A std::string and not a pointer, so that the row with the zero byte has length 1 instead of
  // ending at once.
  std::string bytes;
  std::string escaped;
};

// PrintToString shows control bytes as escapes, which keeps the message of a failing row readable.
void PrintTo(const EscapeCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.bytes);
}

class JsonEscapeTest : public testing::TestWithParam<EscapeCase> {};

TEST_P(JsonEscapeTest, EscapesByteByByte) {
  EXPECT_EQ(text::json_escaped(GetParam().bytes), GetParam().escaped);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonEscapeTest,
    testing::Values(EscapeCase{"\"", "\\\""}, EscapeCase{"\\", "\\\\"}, EscapeCase{"\b", "\\b"},
                    EscapeCase{"\t", "\\t"}, EscapeCase{"\n", "\\n"}, EscapeCase{"\f", "\\f"},
                    EscapeCase{"\r", "\\r"}, EscapeCase{std::string(1, '\0'), "\\u0000"},
                    EscapeCase{"\x01", "\\u0001"}, EscapeCase{"\x0b", "\\u000b"},
                    EscapeCase{"\x1b", "\\u001b"}, EscapeCase{"\x1f", "\\u001f"},
                    EscapeCase{"\x7f", "\\u007f"}, EscapeCase{" /'<>&~", " /'<>&~"},
                    // Bytes from 128 up pass unchanged, valid UTF-8 or not.
                    EscapeCase{"caf\xC3\xA9 \xF0\x9F\x90\xA6", "caf\xC3\xA9 \xF0\x9F\x90\xA6"},
                    EscapeCase{"\x80\xFF", "\x80\xFF"},
                    EscapeCase{"tests\\native_zarn.cpp", "tests\\\\native_zarn.cpp"},
                    EscapeCase{"a \"b\"\r\n", "a \\\"b\\\"\\r\\n"}, EscapeCase{"", ""}));

struct JsonNumberCase {
  double value;
  std::string text;
};

void PrintTo(const JsonNumberCase& c, std::ostream* os) {
  *os << c.text;
}

class PlainDecimalTest : public testing::TestWithParam<JsonNumberCase> {};

TEST_P(PlainDecimalTest, WritesTheShortestPlainDecimalThatReadsBack) {
  const std::string text = suite::plain_decimal(GetParam().value);
  EXPECT_EQ(text, GetParam().text);
  // Compared without a tolerance, since the text must lead back to the very same double.
  EXPECT_EQ(std::strtod(text.c_str(), nullptr), GetParam().value);
}

// No row expects an exponent: 1e-7 is written as 0.0000001, and 5e-324, the smallest double above
// zero, as 323 zeros after the point and a 5. 0.30000000000000004 needs all its digits, because
// 0.3 reads back as a different double.
INSTANTIATE_TEST_SUITE_P(Table, PlainDecimalTest,
                         testing::Values(JsonNumberCase{0.0, "0"}, JsonNumberCase{1.0, "1"},
                                         JsonNumberCase{1.5, "1.5"}, JsonNumberCase{0.1, "0.1"},
                                         JsonNumberCase{1e-7, "0.0000001"},
                                         JsonNumberCase{1.25e-5, "0.0000125"},
                                         JsonNumberCase{0.001, "0.001"},
                                         JsonNumberCase{123456789.125, "123456789.125"},
                                         JsonNumberCase{0.30000000000000004, "0.30000000000000004"},
                                         JsonNumberCase{5e-324, "0." + std::string(323, '0') + "5"},
                                         JsonNumberCase{1e21, "1" + std::string(21, '0')},
                                         JsonNumberCase{1.2345e13, "12345000000000"},
                                         JsonNumberCase{9007199254740992.0, "9007199254740992"},
                                         JsonNumberCase{-2.5e-3, "-0.0025"}));

// The value is about 1.7976931348623157e308. Its 17 significant digits are followed by 292 zeros,
// which makes 309 characters.
TEST(PlainDecimal, TheLargestDoubleHasAllItsDigits) {
  const std::string text = suite::plain_decimal(std::numeric_limits<double>::max());
  EXPECT_EQ(text.size(), 309u);
  EXPECT_EQ(text.substr(0, 17), "17976931348623157");
  EXPECT_EQ(text.find_first_not_of('0', 17), std::string::npos);
}

struct SecondsCase {
  suite::Duration duration;
  std::string text;
};

void PrintTo(const SecondsCase& c, std::ostream* os) {
  *os << c.duration.count() << "ns";
}

class JsonSecondsTest : public testing::TestWithParam<SecondsCase> {};

TEST_P(JsonSecondsTest, WritesSeconds) {
  EXPECT_EQ(suite::json_seconds(GetParam().duration), GetParam().text);
}

// The range goes from 1 nanosecond, with nine places after the point, to whole seconds without a
// point: 120 seconds give "120".
INSTANTIATE_TEST_SUITE_P(Table, JsonSecondsTest,
                         testing::Values(SecondsCase{suite::Duration::zero(), "0"},
                                         SecondsCase{std::chrono::milliseconds(1500), "1.5"},
                                         SecondsCase{std::chrono::nanoseconds(100), "0.0000001"},
                                         SecondsCase{std::chrono::nanoseconds(1), "0.000000001"},
                                         SecondsCase{std::chrono::seconds(120), "120"},
                                         SecondsCase{std::chrono::microseconds(2414321),
                                                     "2.414321"}));

}  // namespace
