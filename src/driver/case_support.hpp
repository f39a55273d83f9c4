// What the driver brings to the runner for the scenarios' cases: the name of their
// directories in the runner's messages, and the look at the tool before the first case.
#pragma once

#include "harness/run/run_suite.hpp"

namespace driver {

inline constexpr suite::CaseSupport kCaseSupport{
    .directories = {.one = "sandbox home", .several = "sandbox homes"},
    .before_first_case = nullptr};

}  // namespace driver
