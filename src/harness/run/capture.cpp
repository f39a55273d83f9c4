#include "harness/run/capture.hpp"

#include <atomic>
#include <thread>

#include "platform/console.hpp"

namespace suite {
namespace {

thread_local std::shared_ptr<CaseOutputBuffer> t_capture;
thread_local std::string t_name;
std::atomic<bool> g_capture_enabled{false};
// The thread that ran static initialisation is the process's main thread.
const std::thread::id kMainThread = std::this_thread::get_id();

}  // namespace

std::shared_ptr<CaseOutputBuffer> capture_target() {
  return t_capture;
}
void set_capture_target(std::shared_ptr<CaseOutputBuffer> buffer) {
  t_capture = std::move(buffer);
}

bool capture_enabled() {
  return g_capture_enabled.load();
}
void enable_capture(bool on) {
  g_capture_enabled.store(on);
}

void print_out(std::string_view text) {
  if (t_capture)
    t_capture->append(text);
  else
    (void)platform::write_stdout(text);
}

void print_err(std::string_view text) {
  if (t_capture)
    t_capture->append(text);
  else
    (void)platform::write_stderr(text);
}

const std::string& current_thread_name() {
  static const std::string kMainName = "main";
  static const std::string kUnnamed = "<unnamed>";
  if (!t_name.empty()) return t_name;
  return std::this_thread::get_id() == kMainThread ? kMainName : kUnnamed;
}

void set_current_thread_name_for_reports(std::string name) {
  t_name = std::move(name);
}

}  // namespace suite
