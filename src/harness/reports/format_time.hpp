// Durations as the reports write them.
#pragma once

#include <string>

#include "harness/cases/case.hpp"

namespace suite {

// Seconds with exactly `decimals` decimals, rounded: "2.41", "0.532".
std::string seconds_fixed(Duration duration, int decimals);

}  // namespace suite
