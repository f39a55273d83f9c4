// JSON text as the machine-readable reports write it: escaped strings and plain numbers.
#pragma once

#include <string>
#include <string_view>

#include "harness/cases/case.hpp"

namespace suite {

// The bytes as the inside of a JSON string, escaped byte by byte: the quotation mark,
// the backslash and the bytes 8, 9, 10, 12, 13 get their short escapes; every other
// byte below 32, and 127, becomes \u00xx in lower-case hexadecimal. Bytes from 128 up
// pass unchanged, so valid UTF-8 stays valid.
std::string json_escaped(std::string_view bytes);

// The shortest decimal that reads back as the same double, never in exponent form and
// without a fraction when the value is whole: 0, 1.5, 0.0000001, 1000000000000000000000.
// The value must be finite.
std::string plain_decimal(double value);

// A duration in seconds, written as plain_decimal.
std::string json_seconds(Duration duration);

}  // namespace suite
