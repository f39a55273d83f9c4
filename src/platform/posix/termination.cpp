#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>

#include "last_error.hpp"
#include "platform/termination.hpp"
#include "platform/thread.hpp"

namespace platform {
namespace {

// The requests to end the run that a process which blocked them must not make
// unstoppable: they are unblocked at the start.
constexpr int kRequests[] = {SIGINT, SIGTERM, SIGHUP};

// What a signal whose default action ends or stops a process means when no tool sent it.
enum class Meaning : unsigned char {
  none,     // not handled here: the default, or ignored from anyone
  request,  // clean up, then end by it
  fault,    // raised by the system for this process's own fault: end by it at once
  stop      // stop, as the default does
};

// The one table of what each signal number means. SIGKILL and SIGSTOP cannot be
// handled; SIGPIPE and SIGXFSZ are ignored from anyone (a write error instead); those
// whose default is to do nothing or to continue are left alone.
Meaning meaning_of(int signal_number) {
  switch (signal_number) {
    case SIGILL:
    case SIGTRAP:
    case SIGABRT:
    case SIGBUS:
    case SIGFPE:
    case SIGSEGV:
    case SIGSYS:
      return Meaning::fault;
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
      return Meaning::stop;
    case SIGHUP:
    case SIGINT:
    case SIGQUIT:
    case SIGUSR1:
    case SIGUSR2:
    case SIGALRM:
    case SIGTERM:
#ifdef SIGSTKFLT
    case SIGSTKFLT:
#endif
    case SIGXCPU:
    case SIGVTALRM:
    case SIGPROF:
#ifdef SIGIO
    case SIGIO:
#endif
#if defined(SIGPWR) && (!defined(SIGINFO) || SIGPWR != SIGINFO)
    case SIGPWR:
#endif
      return Meaning::request;
    default:
      return signal_number >= SIGRTMIN && signal_number <= SIGRTMAX ? Meaning::request
                                                                    : Meaning::none;
  }
}

// What each handled signal's disposition was before: a real fault goes back to it (a
// sanitizer's own report, or the default), and is raised again there.
struct sigaction g_previous[NSIG];

// How the thread that waits for requests shows among the process's threads.
constexpr const char* kWatcherName = "request watch";

// The write end of the pipe on which the handler passes a request to the waiting thread:
// a signal handler may do little more than write.
int g_request_pipe = -1;
std::atomic<bool> g_request_pending{false};

// The parent of `pid` from /proc/<pid>/stat ("pid (name) state ppid ..."), read with calls
// that are safe in a signal handler; -1 when there is no such process (any more), 0 when
// it cannot be read.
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
  if (fd < 0) return errno == ENOENT || errno == ESRCH ? -1 : 0;
  // The name may hold anything, ')' among it, and be 64 bytes long at most.
  char stat[512];
  ssize_t n = 0;
  while ((n = ::read(fd, stat, sizeof stat - 1)) < 0 && errno == EINTR) {
  }
  const int read_errno = errno;
  ::close(fd);
  // A process that ends between the open and the read reads as empty, or fails.
  if (n == 0 || (n < 0 && (read_errno == ESRCH || read_errno == ENOENT))) return -1;
  if (n < 0) return 0;
  const char* name_end = nullptr;
  for (ssize_t i = 0; i < n; ++i)
    if (stat[i] == ')') name_end = stat + i;
  if (name_end == nullptr || name_end + 4 >= stat + n) return 0;
  pid_t parent = 0;
  for (const char* c = name_end + 4; c < stat + n && *c >= '0' && *c <= '9'; ++c)
    parent = parent * 10 + (*c - '0');
  // Only the system's first processes have no parent; any other that shows none is being
  // collected as this reads.
  return parent == 0 && pid > 2 ? -1 : parent;
}

// Whether the signal came from one of the suite's own tools or a process they started: a
// process descended from this one (daemons among them, which come back to it), however
// deep. Neither the kernel (a terminal's interrupt) nor this process itself nor any other
// live sender counts. A sender that has ended and been collected before this looks cannot
// be told apart: a tool's grandchild collected by its own parent (which a loaded machine
// makes common), a tool this process collected, or a `kill` program run from outside. It
// counts as the tool's, so that no tool can end the run; a request from outside comes from
// a live sender (a shell's kill, a parent, the terminal), or is sent again.
bool sent_by_own_tool(const siginfo_t& info) {
  if (info.si_code != SI_USER && info.si_code != SI_QUEUE && info.si_code != SI_TKILL) return false;
  const pid_t self = ::getpid();
  if (info.si_pid <= 0 || info.si_pid == self) return false;
  // An ancestor that is being collected as this looks has children that are being given
  // to this process (or to a subreaper between): the walk starts again, a few times.
  for (int attempt = 0; attempt < 16; ++attempt) {
    pid_t pid = parent_of(info.si_pid);
    if (pid == -1) return true;
    // However deep: a chain of parents is no longer than the system has process ids
    // (4194304 on Linux), which bounds the walk should ids be reused under it.
    for (long steps = 0; steps < (1L << 22) && pid > 1; ++steps) {
      if (pid == self) return true;
      pid = parent_of(pid);
    }
    if (pid != -1) return false;
  }
  return false;
}

// Whether this process itself, or the system for something this process did, raised the
// signal: a fault the code ran into (a bad access, a failed check's abort).
bool raised_by_this_process(const siginfo_t& info) {
  return info.si_code > 0 || info.si_pid == ::getpid();
}

extern "C" void on_signal(int signal_number, siginfo_t* info, void* /*context*/) {
  const int saved = errno;
  const Meaning meaning = meaning_of(signal_number);
  if (info != nullptr && sent_by_own_tool(*info)) {
    // A tool's own affair (it signalled a perch's owner, or anything at all): the run
    // goes on.
    errno = saved;
    return;
  }
  if (meaning == Meaning::fault && (info == nullptr || raised_by_this_process(*info))) {
    // A real crash: the disposition from before takes it. One the system raised comes
    // again as the instruction runs again; one this process sent is sent again, and
    // arrives as this handler returns.
    ::sigaction(signal_number, &g_previous[signal_number], nullptr);
    if (info == nullptr || info->si_code <= 0) ::raise(signal_number);
    errno = saved;
    return;
  }
  if (meaning == Meaning::stop) {
    // From the terminal or anyone else: the process stops as it would have, and goes on
    // from here when continued.
    ::kill(::getpid(), SIGSTOP);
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
  sigset_t handled, before;
  sigemptyset(&handled);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (meaning_of(signal_number) != Meaning::none) sigaddset(&handled, signal_number);
  }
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
  action.sa_sigaction = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_SIGINFO;
  // Only a signal number the system does not know, or keeps for its own runtime, fails
  // here; each signal is handled that can be, and the first failure is told.
  std::error_code first_failure;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (meaning_of(signal_number) == Meaning::none) continue;
    struct sigaction& previous = g_previous[signal_number];
    if (::sigaction(signal_number, nullptr, &previous) != 0) continue;
    // One the process was started with ignored stays ignored (a launcher's nohup).
    if (previous.sa_handler == SIG_IGN && (previous.sa_flags & SA_SIGINFO) == 0) continue;
    if (::sigaction(signal_number, &action, nullptr) != 0 && !first_failure)
      first_failure = last_error();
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
