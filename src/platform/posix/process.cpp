#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/console.hpp"
#include "platform/process.hpp"

extern char** environ;

namespace platform {
namespace {

// Writing into a pipe whose reader has gone must fail with an error, not end the suite.
void ignore_broken_pipes_once() {
  static std::once_flag once;
  std::call_once(once, ignore_broken_pipe_signal);
}

std::error_code last_error() {
  return {errno, std::system_category()};
}

void close_fd(std::intptr_t& fd) {
  if (fd != -1) ::close(static_cast<int>(fd));
  fd = -1;
}

// Both ends close-on-exec: only the dup2 of the spawn makes the child's end inheritable,
// and only in that child.
bool make_pipe(int ends[2], std::error_code& error) {
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    error = last_error();
    return false;
  }
  return true;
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

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#endif
  return -1;
}

ExitStatus to_exit_status(int raw) {
  return ExitStatus{WIFEXITED(raw) ? static_cast<std::int32_t>(WEXITSTATUS(raw)) : -1};
}

}  // namespace

void Pipe::close() {
  close_fd(native_);
}

std::size_t Pipe::read(char* buffer, std::size_t size, std::error_code& error) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(native_), buffer, size);
    if (n >= 0) {
      error.clear();
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) {
      error = last_error();
      return 0;
    }
  }
}

void Pipe::write_all(std::string_view bytes, std::error_code& error) {
  ignore_broken_pipes_once();
  error.clear();
  while (!bytes.empty()) {
    const ssize_t n = ::write(static_cast<int>(native_), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error = last_error();
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

struct Child::State {
  pid_t pid = -1;
  int pidfd = -1;  // readable once the process has ended; -1 where the kernel has none
  std::optional<ExitStatus> status;

  State() = default;
  State(const State&) = delete;  // one owner closes the descriptor
  State& operator=(const State&) = delete;
  ~State() {
    if (pidfd != -1) ::close(pidfd);
  }

  // Collects the status when the process has ended; never blocks unless `block`.
  bool reap(bool block, std::error_code& error) {
    if (status) return true;
    int raw = 0;
    for (;;) {
      const pid_t r = ::waitpid(pid, &raw, block ? 0 : WNOHANG);
      if (r == pid) {
        status = to_exit_status(raw);
        return true;
      }
      if (r == 0) return false;
      if (errno != EINTR) {
        error = last_error();
        return false;
      }
    }
  }
};

Child::Child(std::unique_ptr<State> state, Pipe in, Pipe out, Pipe err)
    : state_(std::move(state)),
      stdin_(std::move(in)),
      stdout_(std::move(out)),
      stderr_(std::move(err)) {}
Child::Child(Child&& other) noexcept = default;
Child& Child::operator=(Child&& other) noexcept = default;
Child::~Child() = default;

std::uint32_t Child::id() const {
  return static_cast<std::uint32_t>(state_->pid);
}

std::optional<Child> Child::spawn(const SpawnRequest& request, std::error_code& error) {
  ignore_broken_pipes_once();
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  auto close_all = [&] {
    for (int* p : {in, out, err})
      for (int i = 0; i < 2; ++i)
        if (p[i] != -1) ::close(p[i]);
  };
  if ((!request.inherit_stdin && !make_pipe(in, error)) || !make_pipe(out, error) ||
      !make_pipe(err, error)) {
    close_all();
    return std::nullopt;
  }

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  if (!request.inherit_stdin) ::posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

  // The suite ignores broken pipes for itself; the child starts with default handling
  // and no blocked signals.
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  ::posix_spawnattr_setsigmask(&attributes, &empty);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argument_texts{request.program};
  argument_texts.insert(argument_texts.end(), request.arguments.begin(), request.arguments.end());
  std::vector<std::string> environment = build_environment(request.environment);
  std::vector<char*> argv = pointers_to(argument_texts);
  std::vector<char*> envp = pointers_to(environment);

  pid_t pid = -1;
  const int result =
      ::posix_spawn(&pid, request.program.c_str(), &actions, &attributes, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  // The child's ends now live only in the child.
  for (int fd : {in[0], out[1], err[1]})
    if (fd != -1) ::close(fd);
  if (result != 0) {
    for (int fd : {in[1], out[0], err[0]})
      if (fd != -1) ::close(fd);
    error.assign(result, std::system_category());
    return std::nullopt;
  }
  error.clear();
  auto state = std::make_unique<State>();
  state->pid = pid;
  state->pidfd = open_pidfd(pid);
  return Child(std::move(state), Pipe(in[1]), Pipe(out[0]), Pipe(err[0]));
}

std::optional<ExitStatus> Child::try_wait(std::error_code& error) {
  error.clear();
  if (state_->reap(false, error)) return state_->status;
  return std::nullopt;
}

ExitStatus Child::wait(std::error_code& error) {
  error.clear();
  state_->reap(true, error);
  return state_->status.value_or(ExitStatus{-1});
}

void Child::kill(std::error_code& error) {
  error.clear();
  if (state_->status) return;
  if (::kill(state_->pid, SIGKILL) != 0) error = last_error();
}

Child::Output Child::communicate(std::optional<std::string_view> input,
                                 std::chrono::steady_clock::time_point deadline,
                                 std::chrono::milliseconds drain_after_exit) {
  using Clock = std::chrono::steady_clock;
  Output result;
  std::string_view pending = input.value_or(std::string_view{});
  if (!input) stdin_.close();
  if (stdin_.is_open()) {
    const int fd = static_cast<int>(stdin_.native());
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  std::optional<Clock::time_point> stop_reading_at;
  char buffer[65536];

  for (;;) {
    if (!stop_reading_at) {
      std::error_code ignored;
      if (state_->pidfd == -1 ? state_->reap(false, ignored) : state_->status.has_value())
        stop_reading_at = Clock::now() + drain_after_exit;
    }
    if (stdin_.is_open() && pending.empty()) stdin_.close();
    if (!stdout_.is_open() && !stderr_.is_open()) break;

    const Clock::time_point limit =
        stop_reading_at ? std::min(deadline, *stop_reading_at) : deadline;
    const Clock::time_point now = Clock::now();
    if (now >= limit) {
      result.timed_out = !stop_reading_at;
      break;
    }
    pollfd fds[4];
    nfds_t count = 0;
    auto watch = [&](const Pipe& pipe, short events) {
      if (pipe.is_open()) fds[count++] = {static_cast<int>(pipe.native()), events, 0};
    };
    watch(stdin_, POLLOUT);
    watch(stdout_, POLLIN);
    watch(stderr_, POLLIN);
    const bool watch_exit = !stop_reading_at && state_->pidfd != -1;
    if (watch_exit) fds[count++] = {state_->pidfd, POLLIN, 0};

    auto wait_ms = std::chrono::ceil<std::chrono::milliseconds>(limit - now).count();
    // Without a process descriptor the end of the process is only seen by looking.
    if (!stop_reading_at && state_->pidfd == -1) wait_ms = std::min<long long>(wait_ms, 20);
    const int timeout = static_cast<int>(std::min<long long>(wait_ms, 60'000));
    if (::poll(fds, count, timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (watch_exit && fds[i].fd == state_->pidfd) {
        std::error_code ignored;
        state_->reap(true, ignored);
      } else if (stdin_.is_open() && fds[i].fd == static_cast<int>(stdin_.native())) {
        const ssize_t n = ::write(fds[i].fd, pending.data(), pending.size());
        if (n > 0)
          pending.remove_prefix(static_cast<std::size_t>(n));
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
          pending = {};  // the child closed its input
        if (fds[i].revents & (POLLERR | POLLHUP)) pending = {};
      } else {
        Pipe& pipe = fds[i].fd == static_cast<int>(stdout_.native()) ? stdout_ : stderr_;
        std::string& sink = &pipe == &stdout_ ? result.out : result.err;
        std::error_code error;
        const std::size_t n = pipe.read(buffer, sizeof buffer, error);
        if (n == 0)
          pipe.close();  // end of stream, or a read error ends the stream
        else
          sink.append(buffer, n);
      }
    }
  }
  stdin_.close();
  return result;
}

}  // namespace platform
