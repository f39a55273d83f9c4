// The runner entry: parse the command line, then list or run the cases.
#pragma once

#include <string>
#include <vector>

#include "harness/cases/case.hpp"

namespace suite {

// Returns 0 after a run in which no case failed, after help and after a listing; every
// failure ends the process itself with status 101.
int run_suite(const std::vector<std::string>& args, CaseTable table);

}  // namespace suite
