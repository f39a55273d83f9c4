// Failed checks: the failure report they leave and the exception that ends a case.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "harness/cases/source_pos.hpp"
#include "harness/options/run_settings.hpp"

namespace suite {

// Raised by a failed check; the runner catches it and records the case as failed. Its
// failure report has already been written when it is raised.
class CheckFailure : public std::runtime_error {
 public:
  explicit CheckFailure(const std::string& message) : std::runtime_error(message) {}
};

// The backtrace form of every failure report after this call (none before it); the
// runner sets it once, before anything can fail.
void set_backtrace_form(BacktraceForm form);

// The text of one failure report for the calling thread: the panic line, the message and,
// by `form`, the backtrace or (on the process's first report only, `first_report`) the
// note that tells how to get one.
std::string failure_report_text(SourcePos pos, std::string_view message, BacktraceForm form,
                                bool first_report);

// Writes the failure report of a check at `pos` for the calling thread (into its capture
// target, else standard error) and raises CheckFailure carrying `message`.
[[noreturn]] void fail_check(SourcePos pos, const std::string& message);

// Writes the failure report without raising: for the runner's own failures, which then
// end the process.
void write_failure_report(SourcePos pos, std::string_view message);

// A failure of the runner itself outside any case (a malformed setting, a thread that
// cannot be created): the report goes to standard error for the thread "main" and the
// process ends with status 101.
[[noreturn]] void runner_failure(SourcePos pos, const std::string& message);

}  // namespace suite
