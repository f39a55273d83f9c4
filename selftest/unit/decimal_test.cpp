/*
 * Checks the unsigned decimal parser against a table of texts, each with the number or the exact
 * rejection message it must give. outcome() turns a parse result into the same variant the table
 * holds, so one comparison covers both kinds of row.
 */
#include "harness/options/decimal.hpp"

#include <gtest/gtest.h>

namespace {

struct DecimalCase {
  const char* text;
  std::variant<std::uint64_t, std::string> expected;
};

// The value, or the reason of the rejection, which carries no position of its own.
std::variant<std::uint64_t, std::string> outcome(const suite::Parsed<std::uint64_t>& parsed) {
  if (const auto* rejection = std::get_if<suite::Rejection>(&parsed)) {
    // A rejection that does carry a position becomes a text no row expects, so the test fails even
    // if its message is right.
    return rejection->setting_read_at ? "a setting's position" : rejection->message;
  }
  return std::get<std::uint64_t>(parsed);
}

class DecimalTest : public testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalTest, ParsesOrGivesTheReason) {
  EXPECT_EQ(outcome(suite::parse_unsigned_decimal(GetParam().text)), GetParam().expected);
}

// The largest 64-bit value and its successor pin the limit. In the last row the overflow comes
// before the "x" and is the reason reported, so digits are judged from left to right.
INSTANTIATE_TEST_SUITE_P(
    Table, DecimalTest,
    testing::Values(DecimalCase{"0", std::uint64_t{0}}, DecimalCase{"+4", std::uint64_t{4}},
                    DecimalCase{"18446744073709551615", UINT64_MAX},
                    DecimalCase{"", std::string("cannot parse integer from empty string")},
                    DecimalCase{"+", std::string("invalid digit found in string")},
                    DecimalCase{"-1", std::string("invalid digit found in string")},
                    DecimalCase{" 1", std::string("invalid digit found in string")},
                    DecimalCase{"1 ", std::string("invalid digit found in string")},
                    DecimalCase{"++1", std::string("invalid digit found in string")},
                    DecimalCase{"18446744073709551616",
                                std::string("number too large to fit in target type")},
                    DecimalCase{"99999999999999999999x",
                                std::string("number too large to fit in target type")}));

}  // namespace
