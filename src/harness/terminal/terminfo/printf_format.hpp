// The printf-like output codes of terminfo parameterized strings:
// %[[:]flags][width[.precision]][doxXs], formatted as printf(3) formats them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace suite::terminfo {

struct FormatSpec {
  bool left = false;       // '-'
  bool plus = false;       // '+'
  bool space = false;      // ' '
  bool alternate = false;  // '#'
  bool zero = false;       // a width written with a leading 0
  int width = 0;           // capped at kMaxFieldWidth
  int precision = -1;      // none; capped at kMaxFieldWidth
};

struct ParsedFormat {
  bool valid = false;
  FormatSpec spec;
  char conversion = 0;  // one of d o x X s, or c (which takes no spec)
  // Where interpretation resumes: after the conversion; for text that is no format,
  // at the first character that does not fit (after the code when nothing fits).
  std::size_t end = 0;
};

// Parses the code starting at `start`, the character after '%'.
ParsedFormat parse_format(std::string_view text, std::size_t start);

std::string format_number(const FormatSpec& spec, char conversion, std::int32_t value);
std::string format_string(const FormatSpec& spec, std::string text);

}  // namespace suite::terminfo
