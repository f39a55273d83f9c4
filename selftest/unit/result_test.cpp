#include "platform/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace {

using platform::Result;

const std::error_code kNotFound = std::make_error_code(std::errc::no_such_file_or_directory);

// What a result of each shape holds, seen through its whole interface.
struct Holding {
  const char* name;
  bool (*has_value)();
  bool (*converts_to_true)();
  std::error_code (*error_or_none)();
};

const Holding kHoldings[] = {
    {"int_value", [] { return Result<int>(7).has_value(); },
     [] { return static_cast<bool>(Result<int>(7)); }, [] { return std::error_code(); }},
    {"int_error", [] { return Result<int>(kNotFound).has_value(); },
     [] { return static_cast<bool>(Result<int>(kNotFound)); },
     [] { return Result<int>(kNotFound).error(); }},
    {"void_success", [] { return Result<void>().has_value(); },
     [] { return static_cast<bool>(Result<void>()); }, [] { return std::error_code(); }},
    {"void_error", [] { return Result<void>(kNotFound).has_value(); },
     [] { return static_cast<bool>(Result<void>(kNotFound)); },
     [] { return Result<void>(kNotFound).error(); }},
    // An empty optional is a value like any other: "nothing yet", not an error.
    {"empty_optional_value", [] { return Result<std::optional<int>>(std::nullopt).has_value(); },
     [] { return static_cast<bool>(Result<std::optional<int>>(std::nullopt)); },
     [] { return std::error_code(); }},
    // Zero is a value too (the end of a stream), never taken for an error.
    {"zero_size", [] { return Result<std::size_t>(std::size_t{0}).has_value(); },
     [] { return static_cast<bool>(Result<std::size_t>(std::size_t{0})); },
     [] { return std::error_code(); }},
};

class ResultHoldings : public testing::TestWithParam<Holding> {};

TEST_P(ResultHoldings, HoldExactlyOneOfValueAndError) {
  const Holding& h = GetParam();
  const std::error_code error = h.error_or_none();
  EXPECT_EQ(h.has_value(), !error) << h.name;
  EXPECT_EQ(h.converts_to_true(), h.has_value()) << h.name;
  if (error) {
    EXPECT_EQ(error, kNotFound) << h.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ResultHoldings, testing::ValuesIn(kHoldings),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Result, GivesBackTheValueItWasMadeFrom) {
  Result<std::string> text(std::string("hello"));
  EXPECT_EQ(text.value(), "hello");
  text.value() += "!";
  EXPECT_EQ(text.value(), "hello!");
  const Result<std::optional<int>> look(std::optional<int>(3));
  ASSERT_TRUE(look.value().has_value());
  EXPECT_EQ(*look.value(), 3);
}

// A value that can only be moved leaves the result whole: the way a Child or a Thread is
// taken out of the result of its start.
TEST(Result, HandsOverAMoveOnlyValue) {
  Result<std::unique_ptr<int>> made(std::make_unique<int>(42));
  ASSERT_TRUE(made);
  const std::unique_ptr<int> taken = std::move(made).value();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(*taken, 42);
}

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return std::make_error_code(std::errc::invalid_argument);
  return c - '0';
}

// The two ways a function makes its result: `return value;` and `return error;`.
TEST(Result, IsMadeByReturningAValueOrAnError) {
  EXPECT_EQ(parse_digit('7').value(), 7);
  const Result<int> refused = parse_digit('x');
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), std::errc::invalid_argument);
}

// ---- misuse: checked in every build, named on standard error, then the process aborts ----

struct Misuse {
  const char* name;
  void (*misuse)();
  const char* message;
};

const Misuse kMisuses[] = {
    {"value_of_an_error", [] { (void)Result<int>(kNotFound).value(); },
     "platform::Result: value\\(\\) asked of an error"},
    {"moved_value_of_an_error",
     [] { (void)std::move(Result<std::unique_ptr<int>>(kNotFound)).value(); },
     "platform::Result: value\\(\\) asked of an error"},
    {"error_of_a_value", [] { (void)Result<int>(1).error(); },
     "platform::Result: error\\(\\) asked of a value"},
    {"void_value_of_an_error", [] { Result<void>(kNotFound).value(); },
     "platform::Result: value\\(\\) asked of an error"},
    {"void_error_of_a_success", [] { (void)Result<void>().error(); },
     "platform::Result: error\\(\\) asked of a value"},
    {"made_from_no_error", [] { (void)Result<int>(std::error_code()); },
     "platform::Result: made from an empty error code"},
    {"void_made_from_no_error", [] { (void)Result<void>(std::error_code()); },
     "platform::Result: made from an empty error code"},
};

class ResultDeathTest : public testing::TestWithParam<Misuse> {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(ResultDeathTest, NamesTheMisuseAndAborts) {
  const Misuse& m = GetParam();
  EXPECT_DEATH(m.misuse(), m.message) << m.name;
}

INSTANTIATE_TEST_SUITE_P(Table, ResultDeathTest, testing::ValuesIn(kMisuses),
                         [](const auto& param) { return std::string(param.param.name); });

// Reading a success, the other way round, aborts nothing.
TEST(Result, CheckingASuccessAbortsNothing) {
  Result<void>().value();
  SUCCEED();
}

}  // namespace
