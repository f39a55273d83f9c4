/*
 * Builds failure reports and prints them through the calling thread's capture target. A failed
 * check writes its report and then throws, so the catcher need not print it again; a failure of
 * the runner writes its report and ends the process. The backtrace form and the hint flag are
 * shared by all threads.
 */
#include "harness/run/failure.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "harness/run/capture.hpp"
#include "harness/run/exit_cleanup.hpp"
#include "platform/backtrace.hpp"
#include "platform/thread.hpp"

namespace suite {
namespace {

std::mutex g_report_mutex;
// Set by the first report made with backtraces off; reports in the other forms leave it alone.
std::atomic<bool> g_note_printed{false};
std::atomic<BacktraceForm> g_backtrace_form{BacktraceForm::off};

}  // namespace

void set_backtrace_form(BacktraceForm form) {
  g_backtrace_form.store(form);
}

std::string failure_report_text(SourcePos pos, std::string_view message, BacktraceForm form,
                                bool first_report) {
  // For a thread named main with id 42, the heading begins "thread 'main' (42) panicked at", after
  // an empty line.
  std::string text = "\nthread '";
  text += current_thread_name();
  text += "' (" + std::to_string(platform::current_thread_id()) + ") panicked at ";
  text += position_text(pos) + ":\n";
  text += message;
  text += "\n";
  switch (form) {
    case BacktraceForm::off:
      if (first_report) {
        text += "note: run with `SUITE_BACKTRACE=1` environment variable to display a backtrace\n";
      }
      break;
    case BacktraceForm::short_form:
    case BacktraceForm::full: {
      const bool full = form == BacktraceForm::full;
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

void write_failure_report(SourcePos pos, std::string_view message) {
  const BacktraceForm form = g_backtrace_form.load();
  // Held while the text is both formed and printed, so reports from several threads follow one
  // another instead of mixing.
  std::lock_guard lock(g_report_mutex);
  // Only the first report of the whole process carries the hint.
  const bool first_report = form == BacktraceForm::off && !g_note_printed.exchange(true);
  print_err(failure_report_text(pos, message, form, first_report));
}

void fail_check(SourcePos pos, const std::string& message) {
  write_failure_report(pos, message);
  throw CheckFailure(message);
}

void runner_failure(SourcePos pos, const std::string& message) {
  // Without this, a report made on a capturing thread would go into its buffer and be lost when
  // the process ends.
  set_capture_target(nullptr);
  write_failure_report(pos, message);
  exit_after_clean_up(101);
}

}  // namespace suite
