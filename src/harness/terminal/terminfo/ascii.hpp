// Character classes of terminfo strings, independent of the C locale.
#pragma once

namespace suite::terminfo {

inline bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace suite::terminfo
