/*
 * Builds terminal descriptions by hand, drives a DescriptionTerminal with them and compares the
 * exact bytes it hands to its output. The terminal's writer either appends to a string, which a
 * test reads after its calls, or returns an error. The cases cover how colour numbers become
 * sequences, which capability a reset uses, how delays are stripped and what state lasts from one
 * capability to the next.
 */
#include "harness/terminal/terminfo/description_terminal.hpp"

#include <gtest/gtest.h>

#include <string>

#include "harness/terminal/terminfo/delays.hpp"
#include "platform/error_text.hpp"
#include "platform/process.hpp"

namespace {

using suite::Colour;
using suite::OutputError;
using suite::terminfo::DescriptionTerminal;
using suite::terminfo::mintty_description;
using suite::terminfo::remove_delays;
using suite::terminfo::TerminalDescription;

// A terminal whose output is collected in `written`.
struct CapturedTerminal {
  // The writer holds `this`, so the object must stay where it was built: a copy or move would
  // still append to the first object's string.
  explicit CapturedTerminal(TerminalDescription description)
      : terminal(std::move(description), [this](std::string_view bytes) {
          written.append(bytes);
          return platform::Result<void>();
        }) {}

  std::string written;
  DescriptionTerminal terminal;
};

// Has a colour count and both colour strings but no way to reset; tests add, replace or remove
// entries before handing it over.
TerminalDescription colour_description(std::int32_t colours) {
  TerminalDescription description;
  description.numbers = {{"colors", colours}};
  description.strings = {{"setaf", "\x1b[3%p1%dm"}, {"setab", "\x1b[4%p1%dm"}};
  return description;
}

TEST(TerminalDescriptionTest, MinttyWritesAGreenWordWithItsOwnSequences) {
  CapturedTerminal captured(mintty_description());
  suite::write_coloured(captured.terminal, true, Colour::green, "ok");
  EXPECT_EQ(captured.written, "\x1b[32mok\x1b[0m");
}

TEST(TerminalDescriptionTest, SetsOnlyTheColoursTheDescriptionHas) {
  CapturedTerminal captured(colour_description(8));
  captured.terminal.set_foreground(Colour::white);
  EXPECT_EQ(captured.written, "\x1b[37m");
  captured.written.clear();
  // Eight colours are numbered 0 to 7, so white gives 37 and number 8 must write nothing.
  captured.terminal.set_foreground(static_cast<Colour>(8));
  EXPECT_EQ(captured.written, "");
}

TEST(TerminalDescriptionTest, BrightColoursNeedMoreThanEightColours) {
  auto description = colour_description(256);
  // Below 8 this gives 3 and n, below 16 it gives 9 and n - 8, otherwise 38;5;n. So 9 becomes 91,
  // and cyan, number 6, becomes 36.
  description.strings["setaf"] =
      "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
  CapturedTerminal captured(std::move(description));
  captured.terminal.set_foreground(static_cast<Colour>(9));
  captured.terminal.set_foreground(Colour::cyan);
  EXPECT_EQ(captured.written, "\x1b[91m\x1b[36m");
}

TEST(TerminalDescriptionTest, HasNoColoursWithoutBothSetafAndSetab) {
  for (const auto* missing : {"setaf", "setab"}) {
    auto description = colour_description(8);
    description.strings.erase(missing);
    description.strings["sgr0"] = "\x1b[m";
    CapturedTerminal captured(std::move(description));
    captured.terminal.set_foreground(Colour::red);
    EXPECT_EQ(captured.written, "") << "without " << missing;
  }
  auto no_count = colour_description(8);
  no_count.numbers.clear();
  CapturedTerminal captured(std::move(no_count));
  captured.terminal.set_foreground(Colour::red);
  EXPECT_EQ(captured.written, "");
}

TEST(TerminalDescriptionTest, ResetsWithTheFirstOfSgr0SgrAndOp) {
  // In the first row sgr would give \x1b[0;0m, so the output tells it from sgr0. In the second,
  // sgr runs with its parameters at zero: both conditions fail and \x1b[0m is left.
  const struct {
    std::map<std::string, std::string, std::less<>> strings;
    std::string expected;
  } cases[] = {
      {{{"sgr0", "\x1b[0m"}, {"sgr", "\x1b[0;%p1%dm"}, {"op", "\x1b[39m"}}, "\x1b[0m"},
      {{{"sgr", "\x1b[0%?%p1%t;7%;%?%p9%t;11%;m"}, {"op", "\x1b[39m"}}, "\x1b[0m"},
      {{{"op", "\x1b[39;49m"}}, "\x1b[39;49m"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    TerminalDescription description;
    description.strings = c.strings;
    CapturedTerminal captured(std::move(description));
    captured.terminal.reset();
    EXPECT_EQ(captured.written, c.expected) << c.expected;
  }
}

TEST(TerminalDescriptionTest, LeavesOutDelays) {
  auto description = colour_description(8);
  description.strings["sgr0"] = "\x1b[m\x0f$<2>";
  CapturedTerminal captured(std::move(description));
  captured.terminal.reset();
  EXPECT_EQ(captured.written, "\x1b[m\x0f");
}

TEST(TerminalDescriptionTest, RemovesOnlyWellFormedDelays) {
  // A delay is $<, digits, optionally a point with at most one digit, then optionally * and / in
  // either order, and >. Anything else stays as text.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"a$<5>b", "ab"},       {"$<20>", ""},    {"$<5.5*/>x", "x"},   {"$<5/*>", ""},
      {"$<5.>", ""},          {"$$<5>", "$"},   {"$<>", "$<>"},       {"$<5", "$<5"},
      {"$<5.25>", "$<5.25>"}, {"$<x>", "$<x>"}, {"$<5**>", "$<5**>"}, {"$<1>$<2>", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(remove_delays(c.text), c.expected) << c.text;
}

TEST(TerminalDescriptionTest, KeepsStaticVariablesAcrossCapabilities) {
  auto description = colour_description(8);
  // %gA reads static variable A and %PA then sets it to 1. The first call finds it unset and
  // writes no plus; the second finds the 1 left behind.
  description.strings["setaf"] = "%?%gA%t+%;%{1}%PA\x1b[3%p1%dm";
  CapturedTerminal captured(std::move(description));
  captured.terminal.set_foreground(Colour::red);
  captured.terminal.set_foreground(Colour::green);
  EXPECT_EQ(captured.written, "\x1b[31m+\x1b[32m");
}

TEST(TerminalDescriptionTest, AFailedWriteThrowsTheSystemsError) {
  const auto failure = std::make_error_code(std::errc::broken_pipe);
  DescriptionTerminal terminal(mintty_description(),
                               [&](std::string_view) { return platform::Result<void>(failure); });
  const auto expect_output_error = [&](auto action, const char* what) {
    try {
      action();
      // Reached only when the action returns normally; an exception of another type escapes and
      // fails the test as well.
      ADD_FAILURE() << what << " did not throw";
    } catch (const OutputError& error) {
      EXPECT_EQ(error.what(), platform::describe_error(failure)) << what;
    }
  };
  expect_output_error([&] { terminal.write("text"); }, "write");
  expect_output_error([&] { terminal.set_foreground(Colour::red); }, "set_foreground");
  expect_output_error([&] { terminal.reset(); }, "reset");
}

}  // namespace
