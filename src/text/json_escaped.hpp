// The inside of a JSON string, as the machine-readable reports and the driver's fixture
// files write it.
#pragma once

#include <string>
#include <string_view>

namespace text {

// The bytes as the inside of a JSON string, escaped byte by byte: the quotation mark,
// the backslash and the bytes 8, 9, 10, 12, 13 get their short escapes; every other
// byte below 32, and 127, becomes \u00xx in lower-case hexadecimal. Bytes from 128 up
// pass unchanged, so valid UTF-8 stays valid.
std::string json_escaped(std::string_view bytes);

}  // namespace text
