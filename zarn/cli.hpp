// The command line of zarn: finds the command, checks its arguments and runs it.
#pragma once

#include <string>
#include <vector>

namespace zarn {

// Runs the command named by `arguments` (the program name excluded) and answers the
// exit code: 0 done, 1 could not be done, 2 called wrongly (with the usage text).
int run_command_line(const std::vector<std::string>& arguments);

}  // namespace zarn
