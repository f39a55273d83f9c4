/*
 * Copies a string while dropping its delays. At each position the copy loop asks how long a delay
 * starting there is; a nonzero length is skipped whole, and zero keeps one character and moves on.
 */
#include "harness/terminal/terminfo/delays.hpp"

#include "harness/terminal/terminfo/ascii.hpp"

namespace suite::terminfo {
namespace {

// The length of the delay specification at the start of `text`, or 0 when there is none.
std::size_t delay_length(std::string_view text) {
  if (!text.starts_with("$<")) return 0;
  std::size_t position = 2;
  const auto digits_start = position;
  while (position < text.size() && is_ascii_digit(text[position]))
    ++position;
  if (position == digits_start) return 0;
  if (position < text.size() && text[position] == '.') {
    ++position;
    // The decimal digit may be missing: "$<5.>" is accepted, "$<5.25>" is not.
    if (position < text.size() && is_ascii_digit(text[position])) ++position;
  }
  bool proportional = false, mandatory = false;
  while (position < text.size()) {
    bool& seen = text[position] == '*' ? proportional : mandatory;
    if ((text[position] != '*' && text[position] != '/') || seen) break;
    seen = true;
    ++position;
  }
  return position < text.size() && text[position] == '>' ? position + 1 : 0;
}

}  // namespace

std::string remove_delays(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  std::size_t position = 0;
  while (position < text.size()) {
    const auto length = delay_length(text.substr(position));
    if (length != 0) {
      position += length;
    } else {
      result += text[position++];
    }
  }
  return result;
}

}  // namespace suite::terminfo
