#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/child_primitives.hpp"
#include "platform/console.hpp"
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

std::error_code last_error() {
  return {errno, std::system_category()};
}

struct PipeEnds {
  UniqueFd read;
  UniqueFd write;
};

// Both ends close-on-exec: only the dup2 of the spawn makes the child's end inheritable,
// and only in that child.
bool make_pipe(PipeEnds& ends, std::error_code& error) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error = last_error();
    return false;
  }
  ends.read.reset(fds[0]);
  ends.write.reset(fds[1]);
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

// A descriptor that becomes readable when the process ends (close-on-exec, as the
// kernel makes it); none where the kernel has no such descriptors.
UniqueFd open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) return UniqueFd(static_cast<int>(fd));
#endif
  return UniqueFd();
}

// The spawn's settings: the child leads a new process group, starts with default
// handling of the broken-pipe signal this process ignores, and blocks no signal.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    ::posix_spawnattr_init(&attributes_);
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&empty);
    ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
    ::posix_spawnattr_setsigmask(&attributes_, &empty);
    ::posix_spawnattr_setpgroup(&attributes_, 0);
    ::posix_spawnattr_setflags(
        &attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  void dup2(int fd, int to) { ::posix_spawn_file_actions_adddup2(&actions_, fd, to); }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

void Pipe::close() {
  if (native_ != -1) ::close(static_cast<int>(native_));
  native_ = -1;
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

namespace detail {

// The child leads its process group, so the group's id is the child's id. The child is
// collected only when its state is deleted: until then its id stays taken, and a signal
// to the group can never reach processes that took the id over.
struct ChildState {
  pid_t pid = -1;
  UniqueFd pidfd;  // readable once the process has ended; none where the kernel has none
  std::optional<ExitStatus> status;
};

std::intptr_t registry_key(const ChildState& state) {
  return static_cast<std::intptr_t>(state.pid) << 1;
}

void end_group_by_key(std::intptr_t key) noexcept {
  ::kill(-static_cast<pid_t>(key >> 1), SIGKILL);
}

void ChildStateDeleter::operator()(ChildState* state) const noexcept {
  // The child itself too, should it have left its group.
  std::error_code ignored;
  end_group(*state, ignored);
  if (!state->status) ::kill(state->pid, SIGKILL);
  unregister_group(registry_key(*state));
  while (::waitpid(state->pid, nullptr, 0) == -1 && errno == EINTR) {
  }
  delete state;
}

OwnedChildState start_child(const SpawnRequest& request, Pipe& in, Pipe& out, Pipe& err,
                            std::error_code& error) {
  ignore_broken_pipes_once();
  PipeEnds in_ends, out_ends, err_ends;
  if ((!request.inherit_stdin && !make_pipe(in_ends, error)) || !make_pipe(out_ends, error) ||
      !make_pipe(err_ends, error)) {
    return nullptr;
  }
  FileActions actions;
  if (!request.inherit_stdin) actions.dup2(in_ends.read.get(), STDIN_FILENO);
  actions.dup2(out_ends.write.get(), STDOUT_FILENO);
  actions.dup2(err_ends.write.get(), STDERR_FILENO);
  const SpawnAttributes attributes;

  std::vector<std::string> argument_texts{request.program};
  argument_texts.insert(argument_texts.end(), request.arguments.begin(), request.arguments.end());
  std::vector<std::string> environment = build_environment(request.environment);
  std::vector<char*> argv = pointers_to(argument_texts);
  std::vector<char*> envp = pointers_to(environment);

  pid_t pid = -1;
  const int result = ::posix_spawn(&pid, request.program.c_str(), actions.get(), attributes.get(),
                                   argv.data(), envp.data());
  if (result != 0) {
    error.assign(result, std::system_category());
    return nullptr;
  }
  OwnedChildState state(new ChildState{pid, open_pidfd(pid), std::nullopt});
  if (!register_group(registry_key(*state))) {
    // A run that end_all_children() could not reach is refused; the deleter ends it.
    ::kill(-pid, SIGKILL);
    error = std::make_error_code(std::errc::resource_unavailable_try_again);
    return nullptr;
  }
  // The child's ends close as this function returns: they now live in the child alone.
  in = Pipe(in_ends.write.release());
  out = Pipe(out_ends.read.release());
  err = Pipe(err_ends.read.release());
  return state;
}

std::uint32_t process_id(const ChildState& state) {
  return static_cast<std::uint32_t>(state.pid);
}

std::optional<ExitStatus> look_for_exit(ChildState& state, bool block, std::error_code& error) {
  if (state.status) return state.status;
  siginfo_t info{};
  const int options = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
  while (::waitid(P_PID, static_cast<id_t>(state.pid), &info, options) != 0) {
    if (errno != EINTR) {
      error = last_error();
      return std::nullopt;
    }
  }
  if (info.si_pid == 0) return std::nullopt;  // still running
  state.status = ExitStatus{info.si_code == CLD_EXITED ? info.si_status : -1};
  return state.status;
}

void end_group(ChildState& state, std::error_code& error) {
  // ESRCH: everything in the group has ended already.
  if (::kill(-state.pid, SIGKILL) != 0 && errno != ESRCH) error = last_error();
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
  // Without a process descriptor the end of the process is only seen by looking.
  if (watch_exit && !exit_descriptor) wait_ms = std::min<long long>(wait_ms, 20);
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
    std::string& sink = &pipe == &x.out ? x.out_text : x.err_text;
    std::error_code error;
    const std::size_t n = pipe.read(transfers_->buffer.data(), transfers_->buffer.size(), error);
    if (n == 0)
      pipe.close();  // end of stream, or a read error ends the stream
    else
      sink.append(transfers_->buffer.data(), n);
  }
}

}  // namespace detail
}  // namespace platform
