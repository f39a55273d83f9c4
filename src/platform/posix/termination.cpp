#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <span>
#include <string_view>

#include "last_error.hpp"
#include "own_children.hpp"
#include "platform/termination.hpp"
#include "platform/thread.hpp"

namespace platform {
namespace {

// The requests to end the run: the interrupt, termination and hang-up signals.
constexpr int kRequests[] = {SIGINT, SIGTERM, SIGHUP};
// Signals whose default action ends a process, and that a tool may send the owner of a
// perch it wakes or stops: the suite, whose id the perch fixture records as the owner.
// From anyone else they end the run as a request does, cleaning up first.
constexpr int kOwnerSignals[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};

// How the thread that waits for requests shows among the process's threads.
constexpr const char* kWatcherName = "request watch";

// The write end of the pipe on which the handler passes a request to the waiting thread:
// a signal handler may do little more than write.
int g_request_pipe = -1;
std::atomic<bool> g_request_pending{false};

// The parent of `pid` from /proc/<pid>/stat ("pid (name) state ppid ..."), read with calls
// that are safe in a signal handler; 0 when it cannot be read.
pid_t parent_of(pid_t pid) {
  char path[32] = "/proc/";
  char digits[16];
  int count = 0;
  for (unsigned long rest = static_cast<unsigned long>(pid); rest > 0 || count == 0; rest /= 10)
    digits[count++] = static_cast<char>('0' + rest % 10);
  std::size_t at = 6;
  while (count > 0)
    path[at++] = digits[--count];
  for (const char c : std::string_view("/stat"))
    path[at++] = c;
  path[at] = '\0';
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  // The name may hold anything, ')' among it, and be 64 bytes long at most.
  char stat[512];
  ssize_t n = 0;
  while ((n = ::read(fd, stat, sizeof stat - 1)) < 0 && errno == EINTR) {
  }
  ::close(fd);
  if (n <= 0) return 0;
  const char* name_end = nullptr;
  for (ssize_t i = 0; i < n; ++i)
    if (stat[i] == ')') name_end = stat + i;
  if (name_end == nullptr || name_end + 4 >= stat + n) return 0;
  pid_t parent = 0;
  for (const char* c = name_end + 4; c < stat + n && *c >= '0' && *c <= '9'; ++c)
    parent = parent * 10 + (*c - '0');
  return parent;
}

// Whether the signal came from one of the suite's own tools or a process they started: a
// process descended from this one (daemons among them, which come back to it), or one
// that was, and has ended and been collected since it sent the signal. Neither the kernel (a
// terminal's interrupt) nor this process itself nor any other sender counts.
bool sent_by_own_tool(const siginfo_t& info) {
  if (info.si_code != SI_USER && info.si_code != SI_QUEUE && info.si_code != SI_TKILL) return false;
  const pid_t self = ::getpid();
  if (info.si_pid <= 0 || info.si_pid == self) return false;
  // A chain of this depth is deeper than any tool's; the look stops there.
  pid_t pid = info.si_pid;
  for (int depth = 0; depth < 64 && pid > 1; ++depth) {
    pid = parent_of(pid);
    if (pid == self) return true;
  }
  // Looked at second: a child is noted before it is collected, and it stays in /proc until
  // it is collected, so a tool is found by one look or the other however late this runs.
  return posix::collected_lately(info.si_pid);
}

extern "C" void on_request(int signal_number, siginfo_t* info, void* /*context*/) {
  const int saved = errno;
  if (info != nullptr && sent_by_own_tool(*info)) {
    // A tool's own affair (it signalled a perch's owner): the run goes on.
    errno = saved;
    return;
  }
  if (g_request_pending.exchange(true)) {
    // Asked again while cleaning up: end now, as the signal would have.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    errno = saved;
    return;
  }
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

sigset_t request_set() {
  sigset_t requests;
  sigemptyset(&requests);
  for (const int request : kRequests)
    sigaddset(&requests, request);
  return requests;
}

using posix::last_error;

}  // namespace

Result<void> clean_up_on_termination_request(std::function<void()> clean_up) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    // The requests keep their default action, and can reach the process whatever was blocked.
    const std::error_code error = last_error();
    const sigset_t requests = request_set();
    ::pthread_sigmask(SIG_UNBLOCK, &requests, nullptr);
    return error;
  }
  const int read_end = ends[0];
  // The watcher is born with the requests blocked, so the system hands each one to a
  // thread that handles it at once. Taken by a thread waiting in read(), a request is
  // put off until the read returns under some runtimes (the thread sanitizer's), and
  // this read returns only once a request has been handled.
  const sigset_t requests = request_set();
  sigset_t handled = requests, before;
  for (const int signal_number : kOwnerSignals)
    sigaddset(&handled, signal_number);
  ::pthread_sigmask(SIG_BLOCK, &handled, &before);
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
    // A request must still be able to end the run, whatever the parent had blocked.
    ::pthread_sigmask(SIG_UNBLOCK, &requests, nullptr);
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
  action.sa_sigaction = on_request;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_SIGINFO;
  // Only a signal number the system does not know fails here; each signal is handled
  // that can be, and the first failure is told.
  std::error_code first_failure;
  for (const std::span<const int> signals :
       {std::span<const int>(kRequests), std::span<const int>(kOwnerSignals)}) {
    for (const int signal_number : signals) {
      struct sigaction previous {};
      if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
        continue;
      if (::sigaction(signal_number, &action, nullptr) != 0 && !first_failure)
        first_failure = last_error();
    }
  }
  // A parent that blocked the requests (and so every program it starts inherits the
  // block) must not make the run unstoppable; one already pending is handled now.
  ::pthread_sigmask(SIG_UNBLOCK, &requests, nullptr);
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
