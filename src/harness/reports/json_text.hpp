// JSON numbers as the machine-readable reports write them (their strings are escaped by
// text/json_escaped.hpp).
#pragma once

#include <string>
#include <string_view>

#include "harness/cases/case.hpp"

namespace suite {

// The shortest decimal that reads back as the same double, never in exponent form and
// without a fraction when the value is whole: 0, 1.5, 0.0000001, 1000000000000000000000.
// The value must be finite.
std::string plain_decimal(double value);

// A duration in seconds, written as plain_decimal.
std::string json_seconds(Duration duration);

}  // namespace suite
