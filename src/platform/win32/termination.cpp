#include <windows.h>

#include <atomic>
#include <functional>

#include "platform/termination.hpp"
#include "wide_text.hpp"

namespace platform {
namespace {

// What the system's own handler ends an interrupted console process with.
constexpr UINT kInterruptedExitCode = 0xC000013A;  // STATUS_CONTROL_C_EXIT

std::function<void()>* g_clean_up = nullptr;
std::atomic<bool> g_request_pending{false};

// The system runs the handler on a thread of its own, so it may take its time; a second
// event while it runs ends the process at once.
BOOL WINAPI on_control_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  if (!g_request_pending.exchange(true)) (*g_clean_up)();
  ::ExitProcess(kInterruptedExitCode);
}

}  // namespace

Result<void> clean_up_on_termination_request(std::function<void()> clean_up) {
  g_clean_up = new std::function<void()>(std::move(clean_up));
  if (!::SetConsoleCtrlHandler(on_control_event, TRUE)) return win32::last_error();
  return {};
}

bool termination_requested() noexcept {
  return g_request_pending.load();
}

// Windows never hands a closed standard handle to a file opened later: a missing one
// stays missing, and writes to it fail. There is nothing to hold in its place.
Result<void> keep_closed_standard_streams_closed() {
  return {};
}

}  // namespace platform
