/*
 * Checks the expansion of parameterized terminfo strings in two ways that share one table. The
 * first test compares each row with its written result. The last one compiles the rows marked as
 * agreeing into a temporary database and compares what tput prints with what the expander returns.
 * A separate test covers how long variables live: static ones are kept in an object the caller
 * passes in, so tests decide whether two expansions share them.
 */
#include "harness/terminal/terminfo/tparm.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminfo_tools.hpp"

namespace {

using suite::terminfo::expand_parameterized;
using suite::terminfo::kMaxFieldWidth;
using suite::terminfo::StaticVariables;
using suite::terminfo::Value;

// Rows with string or negative parameters must have tput_agrees set to false, because the
// comparison with tput reads every parameter as an integer and passes it on the command line.
struct ExpansionCase {
  std::string capability;
  std::vector<Value> parameters;
  std::string expected;
  // The system's tput gives the same bytes (it takes only non-negative numbers, and
  // expands only strings that use parameters).
  bool tput_agrees = true;
};

// Spelling out the integer type makes each element the 32-bit alternative of Value, the one that
// the tput test later takes out with std::get.
std::vector<Value> numbers(std::initializer_list<std::int32_t> values) {
  return {values.begin(), values.end()};
}

// The table has to be one static object, since the tput test keeps pointers to its rows while it
// builds and runs the commands.
const std::vector<ExpansionCase>& expansion_cases() {
  // Some results need arithmetic to follow. A character code keeps its low 8 bits: 300 - 256 = 44,
  // a comma. 65536 * 65536 is 2^32, which wraps to 0. 2147483647 + 1 wraps to the smallest
  // integer, and dividing that by -1 gives the same number again. Missing parameters and an empty
  // stack count as 0. Oversized widths are cut to kMaxFieldWidth, so the digit 7 follows
  // kMaxFieldWidth - 1 fill characters. A literal split after "\0" keeps the next digit out of the
  // octal escape.
  static const std::vector<ExpansionCase> kCases = {
      // Output codes.
      {"a%%b", {}, "a%b", false},
      {"%p1%c", numbers({65}), "A"},
      {"%p1%c", numbers({300}), ","},
      {"%p1%c", numbers({0}), std::string(1, '\0'), false},  // tput sends 0200 for NUL
      {"%p1%d", numbers({-5}), "-5", false},
      {"%p1%d", numbers({2}), "2"},
      {"%p1%o", numbers({8}), "10"},
      {"%p1%x", numbers({255}), "ff"},
      {"%p1%X", numbers({255}), "FF"},
      {"%p1%x", numbers({-1}), "ffffffff", false},
      {"%p1%s", {Value{"hello"}}, "hello", false},
      {"%p1%s", numbers({42}), "42", false},
      {"[%p1%5.2s]", {Value{"hello"}}, "[   he]", false},
      {"[%p1%:-5s]", {Value{"ab"}}, "[ab   ]", false},
      // Flags, width and precision.
      {"%p1%#o", numbers({8}), "010"},
      {"%p1%#x", numbers({255}), "0xff"},
      {"%p1%#X", numbers({255}), "0XFF"},
      {"%p1%#x", numbers({0}), "0"},
      {"[%p1% d]", numbers({7}), "[ 7]"},
      {"[%p1%:+d]", numbers({7}), "[+7]", false},  // tput leaves the + flag out
      {"[%p1%:-5d]", numbers({7}), "[7    ]"},
      {"[%p1%5d]", numbers({7}), "[    7]"},
      {"[%p1%05d]", numbers({7}), "[00007]"},
      {"[%p1%03d]", numbers({-7}), "[-07]", false},
      {"[%p1%.3d]", numbers({7}), "[007]"},
      {"[%p1%5.3d]", numbers({7}), "[  007]"},
      {"[%p1%.0d]", numbers({0}), "[]"},
      {"[%p1%#6.3o]", numbers({8}), "[   010]"},
      {"[%p1%5c]", numbers({65}), "[A]"},
      // Parameters.
      {"%p9%d%p1%d%p5%d", numbers({1, 2, 3, 4, 5, 6, 7, 8, 9}), "915"},
      {"%p3%d", numbers({1}), "0"},
      {"%p1%d", numbers({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), "1", false},
      // Variables within one expansion.
      {"%p1%Pa%ga%ga%+%d", numbers({21}), "42"},
      {"%p1%Pz%gz%d%ga%d", numbers({3}), "30"},
      {"%p1%PQ%gQ%d", numbers({5}), "5"},
      // Constants.
      {"%p1%'A'%c%'%'%c%'A'%d", numbers({0}), "A%65"},
      {"%p1%{12}%d%{300}%{7}%+%d", numbers({0}), "12307"},
      {"%p1%l%d", {Value{"hello"}}, "5", false},
      {"%p1%l%d", numbers({1234}), "4", false},
      // Arithmetic, with 32-bit wrap-around and 0 for a division by zero.
      {"%p1%{2}%-%d", numbers({7}), "5"},
      {"%p1%{2}%*%d", numbers({7}), "14"},
      {"%p1%{2}%/%d", numbers({7}), "3"},
      {"%p1%{2}%m%d", numbers({7}), "1"},
      {"%p1%{2}%/%d", numbers({-7}), "-3", false},
      {"%p1%{0}%/%d", numbers({7}), "0"},
      {"%p1%{0}%m%d", numbers({7}), "0"},
      {"%p1%{1}%+%d", numbers({2147483647}), "-2147483648"},
      {"%p1%{65536}%*%d", numbers({65536}), "0"},
      {"%p1%{1}%+%{0}%{1}%-%/%d", numbers({2147483647}), "-2147483648", false},
      {"%p1%{1}%+%{0}%{1}%-%m%d", numbers({2147483647}), "0", false},
      // Bit and logical operations, comparisons.
      {"%p1%{10}%&%d", numbers({12}), "8"},
      {"%p1%{10}%|%d", numbers({12}), "14"},
      {"%p1%{10}%^%d", numbers({12}), "6"},
      {"%p1%{5}%<%d%p1%{5}%>%d%p1%{5}%=%d", numbers({3}), "100"},
      {"%p1%{5}%<%d%p1%{5}%>%d%p1%{5}%=%d", numbers({5}), "001"},
      {"%p1%p2%A%d%p1%p2%O%d", numbers({3, 0}), "01"},
      {"%p1%p2%A%d%p1%p2%O%d", numbers({3, 4}), "11"},
      {"%p1%p2%A%d%p1%p2%O%d", numbers({0, 0}), "00"},
      {"%p1%!%d%p1%~%d", numbers({0}), "1-1"},
      {"%p1%!%d%p1%~%d", numbers({6}), "0-7"},
      // %i makes the first two parameters one-based, once.
      {"%i%p1%d;%p2%d;%p3%d", numbers({0, 9, 5}), "1;10;5"},
      {"%i%i%p1%d", numbers({0}), "1"},
      // Conditions.
      {"%?%p1%tyes%eno%;", numbers({1}), "yes"},
      {"%?%p1%tyes%eno%;", numbers({0}), "no"},
      {"[%?%p1%tyes%;]", numbers({0}), "[]"},
      {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%e%p1%{3}%=%tthree%eother%;", numbers({1}), "one"},
      {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%e%p1%{3}%=%tthree%eother%;", numbers({2}), "two"},
      {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%e%p1%{3}%=%tthree%eother%;", numbers({3}), "three"},
      {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%e%p1%{3}%=%tthree%eother%;", numbers({4}), "other"},
      {"[%?%p1%t%?%p2%tA%eB%;%eC%;]", numbers({1, 1}), "[A]"},
      {"[%?%p1%t%?%p2%tA%eB%;%eC%;]", numbers({1, 0}), "[B]"},
      {"[%?%p1%t%?%p2%tA%eB%;%eC%;]", numbers({0, 1}), "[C]"},
      // A "%%" followed by "e" or ";" is text, no part of the structure.
      {"[%?%p1%tA%%e%eB%%;C%;]", numbers({0}), "[B%;C]"},
      {"[%?%p1%tA%%e%eB%%;C%;]", numbers({1}), "[A%e]"},
      // Malformed strings.
      {"[%?%p1%tX]", numbers({0}), "["},
      {"[%?%p1%tX]", numbers({1}), "[X]"},
      {"%p1%e%;Y%t", numbers({0}), "Y"},
      {"[%p1%tA%e%;%tB]", numbers({1}), "[A"},
      {"%p1%+%d%c%s%l%d", numbers({3}),
       std::string("3\0"
                   "0",
                   3),
       false},
      {"[%z%p1%d]", numbers({7}), "[7]"},
      {"[%p1%5qd]", numbers({7}), "[qd]", false},
      {"ab%", {}, "ab", false},
      {"%p0%d", {}, "00", false},
      {"%{12%d", {}, "120", false},
      {"%'A", {}, "A", false},
      {"%PA%g", {}, "", false},
      {"%p1%" + std::string(30, '9') + "d", numbers({7}),
       std::string(kMaxFieldWidth - 1, ' ') + "7", false},
      {"%p1%.99999999999d", numbers({7}), std::string(kMaxFieldWidth - 1, '0') + "7", false},
  };
  return kCases;
}

std::string describe(const ExpansionCase& c) {
  std::string text = "capability \"" + c.capability + "\" with";
  for (const auto& parameter : c.parameters) {
    // The branch has to be chosen at compile time, because std::to_string has no overload for a
    // string and a plain if would not compile.
    text += " " + std::visit(
                      [](const auto& v) {
                        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) {
                          return "\"" + v + "\"";
                        } else {
                          return std::to_string(v);
                        }
                      },
                      parameter);
  }
  return text;
}

TEST(TparmTest, ExpandsEveryCodeAsTheTableSays) {
  for (const auto& c : expansion_cases()) {
    // A new object for each row keeps a static variable set by one row, such as Q, from reaching a
    // later one.
    StaticVariables statics;
    EXPECT_EQ(expand_parameterized(c.capability, c.parameters, statics), c.expected) << describe(c);
  }
}

TEST(TparmTest, StaticVariablesOutliveAnExpansionAndDynamicOnesDoNot) {
  StaticVariables statics;
  const std::vector<Value> seven = numbers({7});
  // An upper-case name stores a static variable and a lower-case one a dynamic variable. Both get
  // 7 here, and storing writes no output.
  EXPECT_EQ(expand_parameterized("%p1%PA%p1%Pa", seven, statics), "");
  // The same object still yields 7 for A, while a was dropped with the first expansion and reads
  // as 0.
  EXPECT_EQ(expand_parameterized("%gA%d,%ga%d", {}, statics), "7,0");

  // Static variables belong to the object and not to the process, so A is unset here.
  StaticVariables other;
  EXPECT_EQ(expand_parameterized("%gA%d", {}, other), "0");
}

// The strings that take only non-negative numbers, expanded by the system's tput from an
// entry compiled by the system's compiler.
TEST(TparmTest, AgreesWithTheSystemTput) {
  if (!terminfo_tools::have_program("tic") || !terminfo_tools::have_program("tput")) {
    GTEST_SKIP() << "tic and tput are not installed";
  }
  // The first line of the source names the entry; the capabilities follow on lines that start with
  // a tab and end with a comma.
  std::string source = "tparm-check|expansion cases,\n";
  std::vector<const ExpansionCase*> checked;
  for (const auto& c : expansion_cases()) {
    if (!c.tput_agrees) continue;
    std::string escaped;
    for (const char ch : c.capability) {
      // In terminfo source a comma ends a capability, while a backslash and a caret start escapes,
      // so all three need a backslash to be taken literally. A space is written as \s: "[%p1% d]"
      // becomes "[%p1%\sd]".
      if (ch == ',' || ch == '\\' || ch == '^') escaped += '\\';
      escaped += ch == ' ' ? std::string("\\s") : std::string(1, ch);
    }
    // The number is the position in checked, not in the table, as skipped rows take no number. The
    // capability must therefore be written before its row is appended.
    source += "\tzz" + std::to_string(checked.size()) + "=" + escaped + ",\n";
    checked.push_back(&c);
  }
  terminfo_tools::ScratchDirectory database;
  // Stops the test here, as without the compiled entry each comparison below would fail for the
  // same reason.
  ASSERT_TRUE(terminfo_tools::compile_terminfo(database.path(), source));

  for (std::size_t i = 0; i < checked.size(); ++i) {
    // TERMINFO directs tput to the scratch database, where the index i gives back the name that
    // the row was compiled under.
    std::string command = "TERMINFO=" + terminfo_tools::shell_quote(database.path().string()) +
                          " tput -T tparm-check zz" + std::to_string(i);
    for (const auto& parameter : checked[i]->parameters) {
      command += " " + std::to_string(std::get<std::int32_t>(parameter));
    }
    StaticVariables statics;
    // Messages of tput are thrown away so that only the expanded bytes are compared. The other
    // side is the expander's own result, which the table test checks against the written one.
    EXPECT_EQ(terminfo_tools::command_output(command + " 2>/dev/null"),
              expand_parameterized(checked[i]->capability, checked[i]->parameters, statics))
        << describe(*checked[i]);
  }
}

}  // namespace
