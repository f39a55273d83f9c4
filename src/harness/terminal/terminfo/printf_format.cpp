/*
 * Parses one output code into flags, width, precision and conversion, and renders numbers or
 * strings by such a spec. Parsing also tells where to resume, whether or not the text was a valid
 * code. Both renderers prepare their text first, with precision already applied, and leave the
 * field width to one shared padding step.
 */
#include "harness/terminal/terminfo/printf_format.hpp"

#include <algorithm>

#include "harness/terminal/terminfo/ascii.hpp"
#include "harness/terminal/terminfo/tparm.hpp"

namespace suite::terminfo {
namespace {

// Digits from `position`, saturating at kMaxFieldWidth.
int read_capped_number(std::string_view text, std::size_t& position) {
  int value = 0;
  while (position < text.size() && is_ascii_digit(text[position])) {
    // Clamping at every digit keeps a long run from overflowing, yet all its digits are consumed,
    // so parsing continues after them.
    value = std::min(kMaxFieldWidth, value * 10 + (text[position++] - '0'));
  }
  return value;
}

// The field built by appending to one string: GCC 12 misjudges the overlap of the
// concatenations this would otherwise be (-Wrestrict at -O3).
std::string pad(const FormatSpec& spec, std::string_view prefix, std::string_view body) {
  const auto length = prefix.size() + body.size();
  const auto width = static_cast<std::size_t>(spec.width);
  const std::size_t fill = length < width ? width - length : 0;
  // printf ignores the 0 flag when a precision is given.
  const bool zero_fill = !spec.left && spec.zero && spec.precision < 0;
  std::string field;
  field.reserve(length + fill);
  // Spaces go outside the prefix and zeros inside it: -42 in width 5 becomes "  -42", "-0042" with
  // zero fill, or "-42  " when left-aligned.
  if (!spec.left && !zero_fill) field.append(fill, ' ');
  field.append(prefix);
  if (zero_fill) field.append(fill, '0');
  field.append(body);
  if (spec.left) field.append(fill, ' ');
  return field;
}

std::string digits_in_base(std::uint32_t value, unsigned base, bool upper) {
  const std::string_view digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), digits[value % base]);
    value /= base;
  } while (value != 0);
  return text;
}

}  // namespace

ParsedFormat parse_format(std::string_view text, std::size_t start) {
  ParsedFormat parsed;
  auto position = start;
  // In terminfo, %+ and %- are arithmetic operators, and the colon sets flags apart from them.
  // Here flags are accepted with or without it.
  if (position < text.size() && text[position] == ':') ++position;
  for (; position < text.size(); ++position) {
    const char c = text[position];
    if (c == '-') {
      parsed.spec.left = true;
    } else if (c == '+') {
      parsed.spec.plus = true;
    } else if (c == ' ') {
      parsed.spec.space = true;
    } else if (c == '#') {
      parsed.spec.alternate = true;
    } else {
      break;
    }
  }
  // The zero is only noted, not consumed; the width reader then takes it as a digit without value,
  // so "05" gives zero fill and width 5.
  if (position < text.size() && text[position] == '0') parsed.spec.zero = true;
  parsed.spec.width = read_capped_number(text, position);
  if (position < text.size() && text[position] == '.') {
    ++position;
    // A point without digits gives precision 0, which differs from the -1 of no precision.
    parsed.spec.precision = read_capped_number(text, position);
  }
  if (position < text.size() &&
      std::string_view("doxXsc").find(text[position]) != std::string_view::npos) {
    parsed.valid = true;
    parsed.conversion = text[position];
    parsed.end = position + 1;
  } else {
    // Moving at least one character on keeps the caller from meeting the same code again. When
    // start is the end of the text, this lies one past it.
    parsed.end = position == start ? start + 1 : position;
  }
  return parsed;
}

std::string format_number(const FormatSpec& spec, char conversion, std::int32_t value) {
  const bool is_signed = conversion == 'd';
  const bool negative = is_signed && value < 0;
  auto magnitude = static_cast<std::uint32_t>(value);
  // Negating in unsigned arithmetic also works for the lowest value: -2147483648 gives 2147483648,
  // which a signed negation could not hold. Other conversions keep the raw bits, so -1 in
  // hexadecimal is ffffffff.
  if (negative) magnitude = 0u - magnitude;
  const unsigned base = conversion == 'o' ? 8 : (conversion == 'd' ? 10 : 16);

  // A precision is the least number of digits; a precision of 0 prints 0 as nothing.
  std::string digits = spec.precision == 0 && value == 0
                           ? std::string()
                           : digits_in_base(magnitude, base, conversion == 'X');
  if (spec.precision > 0 && digits.size() < static_cast<std::size_t>(spec.precision)) {
    digits.insert(0, static_cast<std::size_t>(spec.precision) - digits.size(), '0');
  }

  std::string_view prefix;
  if (is_signed) {
    if (negative) {
      prefix = "-";
    } else if (spec.plus) {
      prefix = "+";
    } else if (spec.space) {
      prefix = " ";
    }
  } else if (spec.alternate) {
    // Octal gets a leading zero only where none is there yet: 8 becomes "010", 0 stays "0", and
    // the empty digits of a zero with precision 0 become "0". Hexadecimal zero gets no prefix.
    if (conversion == 'o' && (digits.empty() || digits.front() != '0')) {
      digits.insert(digits.begin(), '0');
    } else if (conversion != 'o' && value != 0) {
      prefix = conversion == 'X' ? "0X" : "0x";
    }
  }
  return pad(spec, prefix, digits);
}

std::string format_string(const FormatSpec& spec, std::string text) {
  // Precision is the greatest length here, counted in bytes; shorter text is unchanged.
  if (spec.precision >= 0 && text.size() > static_cast<std::size_t>(spec.precision)) {
    text.resize(static_cast<std::size_t>(spec.precision));
  }
  FormatSpec plain = spec;
  plain.zero = false;  // strings are padded with spaces
  return pad(plain, {}, text);
}

}  // namespace suite::terminfo
