#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "last_error.hpp"
#include "platform/termination.hpp"
#include "platform/thread.hpp"

namespace platform {
namespace {

constexpr int kRequests[] = {SIGINT, SIGTERM, SIGHUP};

// How the thread that waits for requests shows among the process's threads.
constexpr const char* kWatcherName = "request watch";

// The write end of the pipe on which the handler passes a request to the waiting thread:
// a signal handler may do little more than write.
int g_request_pipe = -1;
std::atomic<bool> g_request_pending{false};

extern "C" void on_request(int signal_number) {
  if (g_request_pending.exchange(true)) {
    // Asked again while cleaning up: end now, as the signal would have.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    return;
  }
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal_number);
  (void)!::write(g_request_pipe, &byte, 1);
  errno = saved;
}

[[noreturn]] void end_as_requested(int signal_number) {
  std::signal(signal_number, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  std::raise(signal_number);
  // Not reached for these signals, whose default action ends the process.
  std::_Exit(128 + signal_number);
}

using posix::last_error;

}  // namespace

Result<void> clean_up_on_termination_request(std::function<void()> clean_up) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return last_error();  // requests keep their default action
  const int read_end = ends[0];
  // The watcher is born with the requests blocked, so the system hands each one to a
  // thread that handles it at once. Taken by a thread waiting in read(), a request is
  // put off until the read returns under some runtimes (the thread sanitizer's), and
  // this read returns only once a request has been handled.
  sigset_t requests, before;
  sigemptyset(&requests);
  for (const int request : kRequests)
    sigaddset(&requests, request);
  ::pthread_sigmask(SIG_BLOCK, &requests, &before);
  // The system's default stack: the clean-up removes directory trees of any shape.
  const Result<Thread> watcher =
      Thread::start(platform::kSystemStackSize, [read_end, clean_up = std::move(clean_up)] {
        platform::set_current_thread_name(kWatcherName);
        unsigned char byte = 0;
        while (::read(read_end, &byte, 1) != 1) {
          if (errno != EINTR) return;
        }
        clean_up();
        end_as_requested(byte);
      });
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (!watcher) {
    // No thread to clean up (a limit on threads or memory): a request ends the process
    // at once, as it did before this call.
    ::close(ends[0]);
    ::close(ends[1]);
    return watcher.error();
  }
  g_request_pipe = ends[1];
  // A handler, not a blocked signal waited for: the blocked mask would pass on to every
  // tool the suite starts, while handlers go back to the default in a new program.
  struct sigaction action {};
  action.sa_handler = on_request;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // Only a signal number the system does not know fails here; each request is handled
  // that can be, and the first failure is told.
  std::error_code first_failure;
  for (const int request : kRequests) {
    struct sigaction previous {};
    if (::sigaction(request, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    if (::sigaction(request, &action, nullptr) != 0 && !first_failure) first_failure = last_error();
  }
  if (first_failure) return first_failure;
  return {};
}

bool termination_requested() noexcept {
  return g_request_pending.load();
}

Result<void> keep_closed_standard_streams_closed() {
  std::error_code first_failure;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Opened for reading only, it takes the lowest free descriptor, which is this one,
    // and every write to it fails ("bad file descriptor") as on a closed one.
    const int placeholder = ::open("/dev/null", O_RDONLY);
    if (placeholder < 0 && !first_failure) first_failure = last_error();
    if (placeholder >= 0 && placeholder != fd) ::close(placeholder);
  }
  if (first_failure) return first_failure;
  return {};
}

}  // namespace platform
