// The positions the suite prints are where their things stand in the scenario file: each
// case's line and column where its function's name begins, each check's line and column
// where the call that is given that position begins. Moving a line of the scenario file
// breaks this test, not the reports.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Position = std::pair<std::size_t, std::size_t>;  // line, column; both from 1

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The offset just past the parenthesis that closes the one at `open`, stepping over string
// and character literals (the messages hold parentheses); npos when it never closes.
std::size_t past_closing(const std::string& text, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      for (++i; i < text.size() && text[i] != c; ++i) {
        if (text[i] == '\\') ++i;
      }
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return i + 1;
    }
  }
  return std::string::npos;
}

// What is wrong with the positions of a scenario file, one line each; empty when every
// position is true and none is used twice.
std::vector<std::string> position_faults(const std::string& text) {
  std::vector<std::string> faults;
  const std::vector<std::string> lines = lines_of(text);
  std::vector<std::size_t> line_starts{0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') line_starts.push_back(i + 1);
  }
  std::map<Position, std::string> used;
  const auto claim = [&](Position pos, const std::string& what) {
    const auto [it, fresh] = used.emplace(pos, what);
    if (!fresh) {
      faults.push_back(std::to_string(pos.first) + ":" + std::to_string(pos.second) + " is " +
                       it->second + " and " + what);
    }
  };
  const auto where = [](Position pos) {
    return std::to_string(pos.first) + ":" + std::to_string(pos.second);
  };

  // A check: at(line, column) inside the arguments of the call that begins there.
  static const std::regex kAt(R"(\bat\((\d+), (\d+)\))");
  static const std::regex kCall(R"(^(?:\w+::)*\w+\()");
  for (auto m = std::sregex_iterator(text.begin(), text.end(), kAt); m != std::sregex_iterator();
       ++m) {
    const Position pos{std::stoul((*m)[1]), std::stoul((*m)[2])};
    claim(pos, "the check at " + where(pos));
    if (pos.first == 0 || pos.first > lines.size() || pos.second == 0 ||
        pos.second > lines[pos.first - 1].size()) {
      faults.push_back("check " + where(pos) + ": no such place in the file");
      continue;
    }
    const std::size_t start = line_starts[pos.first - 1] + pos.second - 1;
    std::smatch call;
    const std::string from = text.substr(start, 200);
    if (!std::regex_search(from, call, kCall)) {
      faults.push_back("check " + where(pos) + ": no call begins there: " + lines[pos.first - 1]);
      continue;
    }
    const std::size_t open = start + static_cast<std::size_t>(call.length()) - 1;
    const std::size_t end = past_closing(text, open);
    const auto at_offset = static_cast<std::size_t>(m->position());
    if (end == std::string::npos || at_offset < open || at_offset >= end) {
      faults.push_back("check " + where(pos) +
                       ": the call that begins there is not given it: " + lines[pos.first - 1]);
    }
  }

  // A case: SCENARIO(name, line) starts at column 4, where the name of its function begins.
  static const std::regex kCase(R"(\bSCENARIO\((\w+), (\d+)\))");
  std::size_t cases = 0;
  for (auto m = std::sregex_iterator(text.begin(), text.end(), kCase); m != std::sregex_iterator();
       ++m) {
    const std::string name = (*m)[1];
    const Position pos{std::stoul((*m)[2]), 4};
    if (name == "name") continue;  // the macro's own definition
    ++cases;
    claim(pos, "the case " + name);
    const bool named =
        pos.first >= 2 && pos.first <= lines.size() &&
        lines[pos.first - 1].compare(pos.second - 1, name.size() + 1, name + "(") == 0 &&
        lines[pos.first - 2] == "void";
    if (!named) faults.push_back("case " + name + " " + where(pos) + ": its function is not there");
  }
  if (cases == 0) faults.emplace_back("no case table found");
  return faults;
}

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ScenarioPositions, EveryPrintedPositionIsWhereItsThingStands) {
  const std::string text = read_file(SUITE_SCENARIO_FILE);
  ASSERT_FALSE(text.empty()) << "cannot read " << SUITE_SCENARIO_FILE;
  const std::vector<std::string> faults = position_faults(text);
  std::string all;
  for (const std::string& fault : faults)
    all += fault + "\n";
  EXPECT_TRUE(faults.empty()) << all;
}

// Small scenario files, each with one fault the test must name.
struct FaultCase {
  const char* file;
  const char* fault;  // a part of the one fault reported; empty when there is none
};

class ScenarioPositionFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(ScenarioPositionFaults, AreNamed) {
  const std::vector<std::string> faults = position_faults(GetParam().file);
  if (std::string(GetParam().fault).empty()) {
    EXPECT_TRUE(faults.empty()) << (faults.empty() ? "" : faults.front());
    return;
  }
  ASSERT_EQ(faults.size(), 1u) << (faults.empty() ? "none" : faults.front());
  EXPECT_NE(faults.front().find(GetParam().fault), std::string::npos) << faults.front();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScenarioPositionFaults,
    testing::Values(
        // True: the case at 2:4, the checks at 3:5 and at 4:10 (a call in a chain).
        FaultCase{"void\n   one() {\n    check(x, at(3, 5), \"(\");\n        .expect(at(4, 10));\n"
                  "SCENARIO(one, 2)\n",
                  ""},
        // A line inserted above a check.
        FaultCase{"void\n   one() {\n    x();\n\n    check(x, at(3, 5));\nSCENARIO(one, 2)\n",
                  "check 3:5: the call that begins there is not given it"},
        // A check moved right.
        FaultCase{"void\n   one() {\n     check(x, at(3, 5));\nSCENARIO(one, 2)\n",
                  "check 3:5: no call begins there"},
        // The position given to another call than the one that begins there.
        FaultCase{"void\n   one() {\n    check(x); other(at(3, 5));\nSCENARIO(one, 2)\n",
                  "not given it"},
        // Inside a message, a parenthesis does not end the call.
        FaultCase{"void\n   one() {\n    check(\")\", x); other(at(3, 5));\nSCENARIO(one, 2)\n",
                  "not given it"},
        // A position used twice.
        FaultCase{"void\n   one() {\n    check(at(3, 5), at(3, 5));\nSCENARIO(one, 2)\n",
                  "3:5 is the check at 3:5 and the check at 3:5"},
        // A position beyond the file.
        FaultCase{"void\n   one() {\nSCENARIO(one, 2) at(9, 5)\n", "no such place"},
        // A case whose function moved down a line.
        FaultCase{"\nvoid\n   one() {\nSCENARIO(one, 2)\n", "case one 2:4"},
        // A case and a check at one position.
        FaultCase{"void\n   one(at(2, 4)) {\nSCENARIO(one, 2)\n",
                  "2:4 is the check at 2:4 and the case one"}));

}  // namespace
