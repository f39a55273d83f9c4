// What a run of the tool gives: how it ended and what it printed, or the error that
// stopped it.
#pragma once

#include <cstdint>
#include <string>

#include "driver/checked.hpp"

namespace driver {

struct ToolOutput {
  std::int32_t exit_code = 0;  // -1 when the platform reports none (ended by a signal)
  std::int32_t signal = 0;     // the signal that ended it, where the platform has signals
  std::string out;
  std::string err;
};

// A completed run, or the system's error from starting or waiting for the tool.
using RunResult = Checked<ToolOutput>;

}  // namespace driver
