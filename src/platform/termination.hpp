// Requests from outside to end the process: the interrupt, termination and hang-up
// signals (on Windows the console's control events).
#pragma once

#include <functional>

#include "platform/result.hpp"

namespace platform {

// From now on such a request no longer ends the process at once: a thread of its own
// runs `clean_up` and then ends the process as the request would have (the signal's
// default action again, so the parent sees a death by that signal; on Windows the exit
// code of an interrupted console process). A second request while `clean_up` runs ends
// the process at once. A signal the process was started with ignored stays ignored; the
// three requests are unblocked, whatever mask the process was started with.
// On POSIX systems one rule holds for every signal whose default action ends or stops a
// process (but SIGKILL and SIGSTOP, which cannot be handled, and SIGPIPE and SIGXFSZ,
// which the process ignores): sent by a process descended from this one, however deep
// (or one of the last 1024 children this process collected, which may have ended since),
// it changes nothing, as the process's own tools may signal it. From anyone else a stop
// signal (SIGTSTP, SIGTTIN, SIGTTOU) stops the process, a fault signal (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS) that the system raised for this process's own
// fault, or that the process sent itself (abort), ends it at once by the disposition it
// had before (a sanitizer's report, or the default), and every other one (the real-time
// signals among them) is a request.
// Call once; child processes started later see the default dispositions. Where that
// cannot be set up (no thread or pipe for it, a resource limit), the requests keep their
// default action and the result is the system's error. On POSIX systems the thread is
// named "request watch" and blocks the signals itself, so that each one reaches a thread
// that handles it at once.
Result<void> clean_up_on_termination_request(std::function<void()> clean_up);

// Whether such a request has arrived since clean_up_on_termination_request(). From that
// moment the process is on its way out; whatever the other threads do is cut short.
bool termination_requested() noexcept;

// Makes standard input, output and error that were closed when the process started
// stay unusable: a file the process opens later must not take their place and receive
// what was meant for them. Writing to such a stream then fails with an error, as it
// would have. Call before the process opens anything. The error, when a closed stream
// could not be held (the placeholder could not be opened); the others are held all the same.
Result<void> keep_closed_standard_streams_closed();

}  // namespace platform
