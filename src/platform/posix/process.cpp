#include <fcntl.h>
#include <poll.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "last_error.hpp"
#include "own_children.hpp"
#include "platform/child_primitives.hpp"
#include "platform/console.hpp"
#include "reserved_signals.hpp"
#include "unique_fd.hpp"

extern char** environ;

namespace platform {
namespace {

using posix::UniqueFd;

// Writing into a pipe whose reader has gone must fail with an error, not end the suite.
void ignore_broken_pipes_once() {
  static std::once_flag once;
  std::call_once(once, ignore_broken_pipe_signal);
}

using posix::last_error;

struct PipeEnds {
  UniqueFd read;
  UniqueFd write;
};

// Both ends close-on-exec: only the dup2 in the started child makes its end inheritable,
// and only in that child.
Result<PipeEnds> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return last_error();
  return PipeEnds{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

std::vector<std::string> build_environment(const std::vector<EnvChange>& changes) {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e)
    entries.emplace_back(*e);
  for (const EnvChange& change : changes) {
    const std::string prefix = change.name + "=";
    auto same_name = [&](const std::string& entry) { return entry.starts_with(prefix); };
    entries.erase(std::remove_if(entries.begin(), entries.end(), same_name), entries.end());
    if (change.value) entries.push_back(prefix + *change.value);
  }
  return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& t : texts)
    pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The bound below every descriptor the process can have, read before each child starts
// (the child may not ask). Without a limit, Linux's own ceiling on descriptors.
int descriptor_limit() {
  constexpr long kCeiling = 1L << 20;
  const long limit = ::sysconf(_SC_OPEN_MAX);
  return static_cast<int>(limit <= 0 || limit > kCeiling ? kCeiling : limit);
}

// A descriptor that becomes readable when the process ends (close-on-exec, as the
// kernel makes it); none where the kernel has no such descriptors.
UniqueFd open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) return UniqueFd(static_cast<int>(fd));
#endif
  return UniqueFd();
}

// What the child of vfork() reads, all prepared before it: between vfork() and exec the
// child shares this process's memory while other threads run on, so it may not allocate
// or take a lock. A failed start writes its errno into `status_fd`, a close-on-exec pipe
// that a successful exec closes; that holds too where vfork() is a plain fork() (under
// some sanitizers), which shares no memory.
struct ChildLaunch {
  const char* program;
  char* const* argv;
  char* const* envp;
  int in_fd;  // -1: stdin inherited
  int out_fd;
  int err_fd;
  int status_fd;
  pid_t parent;
  int descriptor_limit;  // every descriptor above 2 lies below it
};

// Closes every descriptor above standard error but `keep`: a descriptor this process
// inherited without close-on-exec (a shell's `exec 7>file`) must not reach the program.
// Safe in the child of vfork().
void close_descriptors_above_2(int keep, int limit) {
#ifdef SYS_close_range
  const unsigned first = 3;
  const unsigned kept = keep < 3 ? 2U : static_cast<unsigned>(keep);
  if ((kept <= first || ::syscall(SYS_close_range, first, kept - 1, 0U) == 0) &&
      ::syscall(SYS_close_range, kept + 1, ~0U, 0U) == 0)
    return;
#endif
  // No such call (a kernel before 5.9, another system): each one up to the limit.
  for (int fd = 3; fd < limit; ++fd) {
    if (fd != keep) ::close(fd);
  }
}

// In the child only calls that are safe in a signal handler. The parent blocked every
// signal around vfork(), so none is handled before the handlers go back to the default:
// the suite's own handlers must never run here. The child then starts as a launcher that
// leaves nothing would start it: every signal at its default action (none ignored, as the
// suite ignores the broken-pipe and file-size signals), none blocked, in a session of its
// own without a controlling terminal (so it can neither read, stop, nor type into the
// terminal the suite was started from, nor get its job-control signals), holding no
// descriptor but its three streams (and the status pipe until exec).
[[noreturn]] void run_child(ChildLaunch& launch) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    ::sigaction(signal_number, &default_action, nullptr);
  posix::set_reserved_signals(SIG_DFL);
  sigset_t empty;
  sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);
#ifdef __linux__
  // The tool dies with the suite even when the suite is killed outright. Linux sends this
  // when the thread that started the child ends, not the process; the suite ends every
  // tool before the thread that started it ends (a run on its case thread, a poller with
  // its case), so it fires only when the suite itself dies.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != launch.parent) ::_exit(127);  // the suite died before the line above
#endif
  auto move_to = [](int fd, int target) {
    // dup2() onto itself would leave the descriptor close-on-exec.
    return fd == target ? ::fcntl(fd, F_SETFD, 0) : ::dup2(fd, target);
  };
  if (::setsid() != -1 && (launch.in_fd == -1 || move_to(launch.in_fd, STDIN_FILENO) != -1) &&
      move_to(launch.out_fd, STDOUT_FILENO) != -1 && move_to(launch.err_fd, STDERR_FILENO) != -1) {
    close_descriptors_above_2(launch.status_fd, launch.descriptor_limit);
    ::execve(launch.program, launch.argv, launch.envp);
  }
  const int start_errno = errno;
  (void)!::write(launch.status_fd, &start_errno, sizeof start_errno);
  ::_exit(127);
}

// Starts the child as the launch describes; its id.
Result<pid_t> launch_child(ChildLaunch launch) {
  int status[2];
  if (::pipe2(status, O_CLOEXEC) != 0) return last_error();
  const UniqueFd status_read(status[0]);
  UniqueFd status_write(status[1]);
  launch.status_fd = status_write.get();
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::vfork();
  if (pid == 0) run_child(launch);
  const int vfork_errno = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid == -1) return std::error_code(vfork_errno, std::system_category());
  // The child's session, and with it its group, exists before this returns, even where
  // the child runs on by itself (a fork): the status pipe closes only at the exec.
  status_write.reset();
  int start_errno = 0;
  ssize_t n = 0;
  do {
    n = ::read(status_read.get(), &start_errno, sizeof start_errno);
  } while (n == -1 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof start_errno)) {
    while (::waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
    }
    return std::error_code(start_errno, std::system_category());
  }
  return pid;
}

}  // namespace

void Pipe::close() {
  if (native_ != -1) ::close(static_cast<int>(native_));
  native_ = -1;
}

Result<std::size_t> Pipe::read(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(native_), buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return last_error();
  }
}

Result<void> Pipe::write_all(std::string_view bytes) {
  ignore_broken_pipes_once();
  while (!bytes.empty()) {
    const ssize_t n = ::write(static_cast<int>(native_), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

namespace detail {

// The child leads its process group, so the group's id is the child's id. The child is
// collected only when its state is deleted: until then its id stays taken, and a signal
// to the group can never reach processes that took the id over.
struct ChildState {
  pid_t pid = -1;
  UniqueFd pidfd;  // readable once the process has ended; none where the kernel has none
  std::optional<ExitStatus> status{};  // once the process has been seen to end
};

std::intptr_t registry_key(const ChildState& state) {
  return static_cast<std::intptr_t>(state.pid) << 1;
}

void end_group_by_key(std::intptr_t key) noexcept {
  // The child leads its session and so cannot leave its group.
  ::kill(-static_cast<pid_t>(key >> 1), SIGKILL);
}

void ChildStateDeleter::operator()(ChildState* state) const noexcept {
  // Collected below whether or not the group could be signalled.
  (void)end_group(*state);
  const std::shared_lock own_child(posix::own_children_lock());
  unregister_group(registry_key(*state));
  while (::waitpid(state->pid, nullptr, 0) == -1 && errno == EINTR) {
  }
  delete state;
}

Result<StartedChild> start_child(const SpawnRequest& request) {
  ignore_broken_pipes_once();
  PipeEnds in_ends;
  if (!request.inherit_stdin) {
    Result<PipeEnds> made = make_pipe();
    if (!made) return made.error();
    in_ends = std::move(made).value();
  }
  Result<PipeEnds> out_made = make_pipe();
  if (!out_made) return out_made.error();
  Result<PipeEnds> err_made = make_pipe();
  if (!err_made) return err_made.error();
  PipeEnds out_ends = std::move(out_made).value();
  PipeEnds err_ends = std::move(err_made).value();
  std::vector<std::string> argument_texts{request.program};
  argument_texts.insert(argument_texts.end(), request.arguments.begin(), request.arguments.end());
  std::vector<std::string> environment = build_environment(request.environment);
  std::vector<char*> argv = pointers_to(argument_texts);
  std::vector<char*> envp = pointers_to(environment);
  ChildLaunch launch{.program = request.program.c_str(),
                     .argv = argv.data(),
                     .envp = envp.data(),
                     .in_fd = request.inherit_stdin ? -1 : in_ends.read.get(),
                     .out_fd = out_ends.write.get(),
                     .err_fd = err_ends.write.get(),
                     .status_fd = -1,  // made by launch_child()
                     .parent = ::getpid(),
                     .descriptor_limit = descriptor_limit()};
  // Until the child is registered, an ended one must not pass for an adopted orphan.
  std::shared_lock own_child(posix::own_children_lock());
  const Result<pid_t> launched = launch_child(launch);
  if (!launched) return launched.error();
  const pid_t pid = launched.value();
  OwnedChildState state(new ChildState{.pid = pid, .pidfd = open_pidfd(pid)});
  const Result<void> registered = register_group(registry_key(*state));
  own_child.unlock();
  if (!registered) {
    // A run that end_all_children() could not reach is refused; the deleter ends it.
    ::kill(-pid, SIGKILL);
    return registered.error();
  }
  // The child's ends close as this function returns: they now live in the child alone.
  // Without a pipe for stdin, its end stays empty.
  return StartedChild{.state = std::move(state),
                      .in = Pipe(in_ends.write.release()),
                      .out = Pipe(out_ends.read.release()),
                      .err = Pipe(err_ends.read.release())};
}

std::uint32_t process_id(const ChildState& state) {
  return static_cast<std::uint32_t>(state.pid);
}

Result<std::optional<ExitStatus>> look_for_exit(ChildState& state, Wait wait) {
  if (state.status) return state.status;
  siginfo_t info{};
  // Only the end counts: a stopped process (SIGSTOP; the terminal's stops never reach a
  // session leader without a terminal) may be continued.
  const int options = wait == Wait::block ? WEXITED | WNOWAIT : WEXITED | WNOWAIT | WNOHANG;
  while (::waitid(P_PID, static_cast<id_t>(state.pid), &info, options) != 0) {
    if (errno != EINTR) return last_error();
  }
  if (info.si_pid == 0) return std::optional<ExitStatus>();  // still running
  const bool exited = info.si_code == CLD_EXITED;
  state.status = ExitStatus{exited ? info.si_status : -1, exited ? 0 : info.si_status};
  return state.status;
}

Result<void> end_group(ChildState& state) {
  // ESRCH: everything in the group has ended already.
  const bool failed = ::kill(-state.pid, SIGKILL) != 0 && errno != ESRCH;
  if (failed) return last_error();
  return {};
}

struct ExchangeWaiter::Transfers {
  Exchange& exchange;
  ChildState& state;
  std::vector<char> buffer = std::vector<char>(65536);  // never on a case thread's stack
};

ExchangeWaiter::ExchangeWaiter(Exchange& exchange, ChildState& state)
    : transfers_(new Transfers{exchange, state}) {
  if (exchange.in.is_open()) {
    const int fd = static_cast<int>(exchange.in.native());
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
}

ExchangeWaiter::~ExchangeWaiter() = default;

void ExchangeWaiter::step(bool watch_exit, std::chrono::steady_clock::time_point until) {
  Exchange& x = transfers_->exchange;
  ChildState& state = transfers_->state;
  pollfd fds[4];
  nfds_t count = 0;
  auto watch = [&](const Pipe& pipe, short events) {
    if (pipe.is_open()) fds[count++] = {static_cast<int>(pipe.native()), events, 0};
  };
  watch(x.in, POLLOUT);
  watch(x.out, POLLIN);
  watch(x.err, POLLIN);
  const bool exit_descriptor = watch_exit && state.pidfd;
  if (exit_descriptor) fds[count++] = {state.pidfd.get(), POLLIN, 0};

  auto wait_ms =
      std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
          .count();
  // Without a process descriptor the end of the process is only seen by looking, and a
  // stop is only ever seen by looking.
  if (watch_exit) wait_ms = std::min<long long>(wait_ms, exit_descriptor ? 100 : 20);
  const int timeout = static_cast<int>(std::clamp<long long>(wait_ms, 0, 60'000));
  if (::poll(fds, count, timeout) <= 0) return;  // the caller looks at the time again

  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    if (exit_descriptor && fds[i].fd == state.pidfd.get()) continue;  // seen by the caller
    if (x.in.is_open() && fds[i].fd == static_cast<int>(x.in.native())) {
      const ssize_t n = ::write(fds[i].fd, x.pending.data(), x.pending.size());
      if (n > 0)
        x.pending.remove_prefix(static_cast<std::size_t>(n));
      else if (n < 0 && errno != EAGAIN && errno != EINTR)
        x.pending = {};  // the child closed its input
      if (fds[i].revents & (POLLERR | POLLHUP)) x.pending = {};
      continue;
    }
    Pipe& pipe = fds[i].fd == static_cast<int>(x.out.native()) ? x.out : x.err;
    BoundedText& sink = &pipe == &x.out ? x.out_text : x.err_text;
    const Result<std::size_t> n = pipe.read(transfers_->buffer.data(), transfers_->buffer.size());
    if (!n || n.value() == 0)
      pipe.close();  // end of stream, or a read error ends the stream
    else
      sink.append(transfers_->buffer.data(), n.value());
  }
}

}  // namespace detail

bool posix::started_as_child(pid_t pid) noexcept {
  return detail::is_registered(static_cast<std::intptr_t>(pid) << 1);
}

}  // namespace platform
