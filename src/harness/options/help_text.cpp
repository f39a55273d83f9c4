/*
 * Builds the help text by laying out the option table in two columns. For a listed option,
 * help_entry takes the names and hint from entry_beginning as the left column and puts the rows
 * from description_rows in the right one. help_text joins these entries in table order, between
 * the usage line and the closing text. The helpers share no state and pass views into the table's
 * text, so words are copied only when a row is put together.
 */
#include "harness/options/help_text.hpp"

#include <cstddef>
#include <vector>

#include "harness/options/option_table.hpp"

namespace suite {
namespace {

// Descriptions start in this column; a longer beginning puts them on the next line.
constexpr std::size_t kDescriptionColumn = 24;
// Longest row of a description, unless a single word is longer.
constexpr std::size_t kRowWidth = 54;

// Printed as written, without passing through description_rows, so the line widths are kept by
// hand and the blank lines and indents survive. It ends without a line feed; help_text adds it.
constexpr std::string_view kClosingText =
    R"(The FILTER string is tested against the name of all tests, and only those
tests whose names contain the filter are run. Multiple filter strings may
be passed, which will run all tests matching any of the filters.

By default, all tests are run in parallel. This can be altered with the
--test-threads flag when running tests (set it to 1).

By default, the tests are run in alphabetical order. Use --shuffle to run
the tests in random order. Pass the generated "shuffle seed" to
--shuffle-seed to run the tests in the same order again. Note that
--shuffle and --shuffle-seed do not affect whether the tests are run in
parallel.

All tests have their standard output and standard error captured by default.
This can be overridden with the --no-capture flag to a value other than "0".
Logging is not captured by default.

Test Attributes:

    plain case      - A function without arguments, listed in the case
                      table. It passes when it returns normally.
    benchmark       - A function that takes one benchmark argument. Only
                      --bench measures it.
    must fail       - The case passes only when one of its checks fails.
                      When a text is given, the failure message must also
                      contain it.
    ignored         - The case is skipped by normal runs. --ignored or
                      --include-ignored runs it.)";

// A fixed ASCII set, independent of the locale. Bytes from 0x80 up match none of it, so a UTF-8
// character is not split between words.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_space(text.back()))
    text.remove_suffix(1);
  return text;
}

// The words are views into `line`, whose text must outlive them. Runs of spaces yield no empty
// words, so a blank line gives an empty list.
std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && is_space(line[pos]))
      ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !is_space(line[pos]))
      ++pos;
    if (pos > start) words.push_back(line.substr(start, pos - start));
  }
  return words;
}

// Characters, not bytes, count towards the row width.
std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped: "é" is C3 A9, of which only
    // C3 counts, giving 1.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

// Each line of the description is wrapped on its own into rows of at most `kRowWidth`.
std::vector<std::string> description_rows(std::string_view description) {
  std::vector<std::string> rows;
  std::string_view rest = trim(description);
  while (!rest.empty()) {
    const auto line_end = rest.find('\n');
    const std::string_view line = rest.substr(0, line_end);
    // The last line has no line feed after it. Without this case npos + 1 would wrap to 0, `rest`
    // would stay whole and the loop would not end.
    rest = line_end == std::string_view::npos ? std::string_view() : rest.substr(line_end + 1);
    std::string row;
    for (std::string_view word : split_words(line)) {
      // The 1 is the space before the word. A row of 50 characters takes a word of 3 (50 + 1 + 3 =
      // 54), but a word of 4 starts a new row. An empty row takes a word of whatever length.
      if (!row.empty() && character_count(row) + 1 + character_count(word) > kRowWidth) {
        rows.push_back(std::move(row));
        // A moved-from string has an unspecified value, so it is emptied before the next row is
        // built in it.
        row.clear();
      }
      if (!row.empty()) row += ' ';
      row += word;
    }
    // A blank line leaves the row empty and adds nothing, so paragraph breaks in a description do
    // not show in the help.
    if (!row.empty()) rows.push_back(std::move(row));
  }
  return rows;
}

std::string entry_beginning(const OptionSpec& spec) {
  std::string text = "    ";
  if (spec.short_name.empty()) {
    // As wide as "-h, ", so that long names line up whether or not a short one stands before them.
    text += "    ";
  } else {
    text += "-";
    text += spec.short_name;
    text += spec.long_name.empty() ? " " : ", ";
  }
  if (!spec.long_name.empty()) {
    text += "--";
    text += spec.long_name;
    text += ' ';
  }
  text += spec.hint;
  return text;
}

std::string help_entry(const OptionSpec& spec) {
  std::string entry = entry_beginning(spec);
  const std::string indent(kDescriptionColumn, ' ');
  // Strictly less, so that a space separates the columns: "-Z unstable-options" with its indent
  // takes 4 + 3 + 16 = 23 and gets one. The entry for --test-threads takes 32 and moves its
  // description to the next line.
  if (entry.size() < kDescriptionColumn) {
    entry.resize(kDescriptionColumn, ' ');
  } else {
    entry += '\n';
    entry += indent;
  }
  const std::vector<std::string> rows = description_rows(spec.description);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) {
      entry += '\n';
      entry += indent;
    }
    entry += rows[i];
  }
  return entry;
}

}  // namespace

std::string help_text(std::string_view program) {
  std::string text = "Usage: ";
  text += program;
  text += " [OPTIONS] [FILTERS...]\n\nOptions:\n";
  bool first = true;
  for (const OptionSpec& spec : option_table()) {
    // Skipped before `first` is cleared, so a hidden option leaves no empty line behind.
    if (spec.visibility == Visibility::hidden) continue;
    if (!first) text += '\n';
    first = false;
    text += help_entry(spec);
  }
  text += "\n\n\n";
  text += kClosingText;
  text += '\n';
  return text;
}

}  // namespace suite
