// The quoted form in which failure messages show a text, so that a reader sees every
// character that was there.
#pragma once

#include <string>
#include <string_view>

namespace text {

// The text between double quotes, with \\, \", \n, \r, \t and \0 for those characters and
// \u{x} (lower-case hex) for every other control character, every invisible or
// non-printing character and every combining mark, so that a reader sees each character
// that was there. Invalid UTF-8 shows as U+FFFD.
std::string quoted(std::string_view text);

}  // namespace text
