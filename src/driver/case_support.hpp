// What the driver brings to the runner for the scenarios' cases: the name of their
// directories in the runner's messages, and a look before the first case.
#pragma once

#include "harness/run/run_suite.hpp"

namespace driver {

// Before the first case starts: a tool path that names no file the suite can start, or a
// temporary-files directory in which no sandbox home can be made, is said once on
// standard error, with the path and the reason ("warning: ..."). Every case would fail on
// it, and a case's failure report names neither path.
void look_before_the_first_case();

inline constexpr suite::CaseSupport kCaseSupport{
    .directories = {.one = "sandbox home", .several = "sandbox homes"},
    .before_first_case = look_before_the_first_case};

}  // namespace driver
