// The command line of zarn: finds the command, checks its arguments and runs it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zarn/console.hpp"
#include "zarn/decisions.hpp"
#include "zarn/perch_store.hpp"

namespace zarn {

// Makes the perch store of the zarnery at the given directory.
using StoreMaker = std::function<std::unique_ptr<PerchStore>(const std::filesystem::path&)>;

// Runs the command named by `arguments` (the program name excluded) on `console` and the
// store `make_store` makes, making `decisions`, and answers the exit code once the output is
// flushed: 0 done, 1 could not be done, 2 called wrongly (with the usage text).
int run_command_line(Console& console, const StoreMaker& make_store, const Decisions& decisions,
                     const std::vector<std::string>& arguments);

// The exit code of a run that ended with `exit_code`, once its output is flushed: 1 instead
// of 0 when standard output or standard error failed to take something (a failure of
// standard output not yet reported is reported on standard error), unless the run's work
// was committed. Never throws.
int exit_code_after_output(Console& console, int exit_code);

}  // namespace zarn
