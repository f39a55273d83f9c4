// The command line of zarn: finds the command, checks its arguments and runs it.
#pragma once

#include <string>
#include <vector>

#include "zarn/decisions.hpp"
#include "zarn/world.hpp"

namespace zarn {

// Runs the command named by `arguments` (the program name excluded) in `world`, making
// `decisions`, and answers the exit code once the output is flushed: 0 done, 1 could not be
// done, 2 called wrongly (with the usage text).
int run_command_line(World& world, const Decisions& decisions,
                     const std::vector<std::string>& arguments);

// The exit code of a run that ended with `exit_code`, once its output is flushed: 1 instead
// of 0 when standard output or standard error failed to take something (a failure of
// standard output not yet reported is reported on standard error), unless the run's work
// was committed. Never throws.
int exit_code_after_output(World& world, int exit_code);

}  // namespace zarn
