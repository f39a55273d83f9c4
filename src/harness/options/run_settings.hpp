// The settings read when they are needed rather than with the command line: the form of
// failure reports before anything can fail, the workers and the case stack when a run (not
// a listing) starts, and the terminal's variables when the report is coloured. A listing
// never reads the run's settings, so a malformed one does not stop it.
#pragma once

#include <cstddef>
#include <optional>

#include "harness/options/options.hpp"
#include "harness/options/rejection.hpp"
#include "harness/terminal/terminfo/find_description.hpp"

namespace suite {

// Whether failure reports carry a backtrace (SUITE_BACKTRACE: unset or "0" none, "full" the
// full form, any other value the short one).
enum class BacktraceForm { off, short_form, full };
BacktraceForm read_backtrace_form(const ParseContext& context);

struct StartSettings {
  std::size_t workers = 1;  // never 0
  // SUITE_MIN_STACK when it is a whole number; nothing leaves the run's default.
  std::optional<std::size_t> case_stack_size;
};

// --test-threads, else SUITE_TEST_THREADS (a malformed or zero value is a malformed
// setting), else the number of logical processors (at least 1); and SUITE_MIN_STACK.
Parsed<StartSettings> read_start_settings(const RunOptions& options, const ParseContext& context);

// TERM and, with it, where its description is searched and MSYSCON.
terminfo::DescriptionSettings read_terminal_settings(const ParseContext& context);

}  // namespace suite
