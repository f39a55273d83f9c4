#include "harness/run/failure.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "harness/run/capture.hpp"
#include "harness/run/exit_cleanup.hpp"
#include "platform/backtrace.hpp"
#include "platform/console.hpp"
#include "platform/environment.hpp"
#include "platform/thread.hpp"

namespace suite {
namespace {

enum class BacktraceForm { off, short_form, full };

BacktraceForm backtrace_form() {
  static const BacktraceForm kForm = [] {
    const std::optional<std::string> value = platform::get_env("SUITE_BACKTRACE");
    if (!value || *value == "0") return BacktraceForm::off;
    return *value == "full" ? BacktraceForm::full : BacktraceForm::short_form;
  }();
  return kForm;
}

std::mutex g_report_mutex;
std::atomic<bool> g_note_printed{false};

std::string format_report(SourcePos pos, std::string_view message) {
  std::string text = "\nthread '";
  text += current_thread_name();
  text += "' (" + std::to_string(platform::current_thread_id()) + ") panicked at ";
  text += position_text(pos) + ":\n";
  text += message;
  text += "\n";
  switch (backtrace_form()) {
    case BacktraceForm::off:
      // Only the first report of the whole process carries the hint.
      if (!g_note_printed.exchange(true)) {
        text += "note: run with `SUITE_BACKTRACE=1` environment variable to display a backtrace\n";
      }
      break;
    case BacktraceForm::short_form:
    case BacktraceForm::full: {
      const bool full = backtrace_form() == BacktraceForm::full;
      text += "stack backtrace:\n";
      const auto frames = platform::capture_backtrace(full);
      for (std::size_t i = 0; i < frames.size(); ++i) {
        text += "  " + std::to_string(i) + ": " + frames[i] + "\n";
      }
      if (!full) {
        text +=
            "note: Some details are omitted, run with `SUITE_BACKTRACE=full` for a verbose "
            "backtrace.\n";
      }
      break;
    }
  }
  return text;
}

}  // namespace

void write_failure_report(SourcePos pos, std::string_view message) {
  std::lock_guard lock(g_report_mutex);
  print_err(format_report(pos, message));
}

void fail_check(SourcePos pos, const std::string& message) {
  write_failure_report(pos, message);
  throw CheckFailure(message);
}

void runner_failure(SourcePos pos, const std::string& message) {
  set_capture_target(nullptr);
  write_failure_report(pos, message);
  exit_after_clean_up(101);
}

}  // namespace suite
