// How a process start is tried again when the system loses the new process while it is
// still being set up.
#pragma once

#include <windows.h>

namespace platform::win32 {

// Wine fails CreateProcessW with ERROR_INTERNAL_ERROR when the new process ends before its
// loader has set it up, before any of the program's code has run; under load this happens
// now and then to a start that the next attempt makes. Windows gives this code for no fault
// of the caller's, so trying again on it alone hides no mistake of ours: every other error
// ends the attempts at once, and the last attempt's error is the one returned.
inline constexpr int kProcessStartAttempts = 3;

// Calls `start`, a call of the system that returns a BOOL and sets the last error, until it
// succeeds, fails with an error other than ERROR_INTERNAL_ERROR, or has been called
// kProcessStartAttempts times; its last result, with its last error still set.
template <typename Start>
bool start_with_attempts(Start&& start) {
  for (int attempt = 1;; ++attempt) {
    if (start()) return true;
    if (::GetLastError() != ERROR_INTERNAL_ERROR || attempt == kProcessStartAttempts) return false;
  }
}

}  // namespace platform::win32
