// Failed checks: the failure report they leave and the exception that ends a case.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace suite {

// A position in a source file: file, line and column, 1-based.
struct SourcePos {
  std::string_view file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

// "file:line:column", the file with the platform's separator: the one form in which
// the suite prints a position.
std::string position_text(SourcePos pos);

// Raised by a failed check; the runner catches it and records the case as failed. Its
// failure report has already been written when it is raised.
class CheckFailure : public std::runtime_error {
 public:
  explicit CheckFailure(const std::string& message) : std::runtime_error(message) {}
};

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

// The position runner failures are reported at.
#define SUITE_HERE                                    \
  ::suite::SourcePos {                                \
    __FILE__, static_cast<std::uint32_t>(__LINE__), 1 \
  }

}  // namespace suite
