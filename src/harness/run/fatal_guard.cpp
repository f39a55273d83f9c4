/*
 * Installs a terminate handler that prints the thread's captured output, then a failure report,
 * and aborts.
 */
#include "harness/run/fatal_guard.hpp"

#include <cstdlib>
#include <exception>

#include "harness/run/capture.hpp"
#include "harness/run/failure.hpp"
#include "platform/console.hpp"

namespace suite {
namespace {

std::terminate_handler g_previous = nullptr;

[[noreturn]] void on_fatal_failure() {
  if (std::shared_ptr<CaseOutputBuffer> buffer = capture_target()) {
    // Cleared before the report is written, which would otherwise land in the buffer instead of on
    // standard error.
    set_capture_target(nullptr);
    (void)platform::write_stdout(buffer->copy());
  }
  std::string message = "fatal failure";
  // With no current exception, or one not derived from std::exception, the general message stays.
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
    }
  }
  write_failure_report(SUITE_HERE, message);
  std::abort();
}

}  // namespace

void install_fatal_failure_guard() {
  g_previous = std::set_terminate(on_fatal_failure);
}
void remove_fatal_failure_guard() {
  std::set_terminate(g_previous);
}

}  // namespace suite
