/*
 * Sends printed text to the calling thread's buffer, or to the console when none is set, and finds
 * the name its failure reports show. Target and name are thread-local, so a new thread has neither
 * until the setters run on it.
 */
#include "harness/run/capture.hpp"

#include <atomic>
#include <thread>

#include "platform/console.hpp"

namespace suite {
namespace {

// Plain pointers: see capture_target().
thread_local CaseOutputBuffer* t_capture = nullptr;
thread_local const std::string* t_name = nullptr;
std::atomic<bool> g_capture_enabled{false};
// The thread that ran static initialisation is the process's main thread.
const std::thread::id kMainThread = std::this_thread::get_id();

}  // namespace

std::shared_ptr<CaseOutputBuffer> capture_target() {
  // Regains shared ownership from the plain pointer, which requires that a shared_ptr already owns
  // the buffer.
  return t_capture != nullptr ? t_capture->shared_from_this() : nullptr;
}
void set_capture_target(const std::shared_ptr<CaseOutputBuffer>& buffer) {
  t_capture = buffer.get();
}

bool capture_enabled() {
  return g_capture_enabled.load();
}
void set_capture_enabled(bool on) {
  g_capture_enabled.store(on);
}

void print_out(std::string_view text) {
  if (t_capture)
    t_capture->append(text);
  else
    (void)platform::write_stdout(text);
}

// Shares print_out's buffer, so captured output and error text stay in the order they were
// printed.
void print_err(std::string_view text) {
  if (t_capture)
    t_capture->append(text);
  else
    (void)platform::write_stderr(text);
}

const std::string& current_thread_name() {
  static const std::string kMainName = "main";
  static const std::string kUnnamed = "<unnamed>";
  // An empty name counts as none and falls through to the thread check.
  if (t_name != nullptr && !t_name->empty()) return *t_name;
  return std::this_thread::get_id() == kMainThread ? kMainName : kUnnamed;
}

void set_current_thread_name_for_reports(const std::string& name) {
  t_name = &name;
}

}  // namespace suite
