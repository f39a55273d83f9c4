// Linux: process ids from the kernel, waking through inotify.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "zarn/os.hpp"

namespace zarn::os {

std::vector<std::string> arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::optional<std::string> get_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> home_directory() {
  for (const char* name : {"HOME", "USERPROFILE"}) {
    if (auto value = get_env(name)) return std::filesystem::path(*value);
  }
  return std::nullopt;
}

void prepare_standard_streams() {
  // Opened the wrong way round: standard input write-only, the outputs read-only. Opening
  // takes the lowest free descriptor, which is the closed one.
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (opened != fd && opened >= 0) ::close(opened);
  }
}

void report_broken_pipes_as_errors() {
  ::signal(SIGPIPE, SIG_IGN);
}

const char* null_device() {
  return "/dev/null";
}

std::uint64_t current_process_id() {
  return static_cast<std::uint64_t>(::getpid());
}

std::uint64_t parent_process_id() {
  return static_cast<std::uint64_t>(::getppid());
}

bool process_alive(std::uint64_t pid) {
  if (pid == 0 || pid > static_cast<std::uint64_t>(INT_MAX)) return false;
  // EPERM: the process exists but belongs to someone else.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

FileRead read_regular_file(const std::filesystem::path& file, std::size_t limit) {
  FileRead result;
  // O_NONBLOCK: opening a FIFO for reading must not wait for a writer.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int cause = errno;
    // ELOOP: the name is a link. ENXIO: a socket, or a device without its driver.
    result.outcome = cause == ENOENT                    ? FileRead::Outcome::missing
                     : cause == ELOOP || cause == ENXIO ? FileRead::Outcome::not_regular
                                                        : FileRead::Outcome::failed;
    result.error = std::error_code(cause, std::generic_category());
    return result;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    result.outcome = FileRead::Outcome::not_regular;
  } else if (static_cast<std::uintmax_t>(status.st_size) > limit) {
    result.outcome = FileRead::Outcome::too_large;
  } else {
    result.outcome = FileRead::Outcome::read;
    char block[65536];
    for (;;) {
      const ssize_t got = ::read(fd, block, sizeof block);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        result = FileRead{FileRead::Outcome::failed, {}, {errno, std::generic_category()}};
        break;
      }
      if (got == 0) break;
      result.content.append(block, static_cast<std::size_t>(got));
      if (result.content.size() > limit) {  // it grew while being read
        result = FileRead{FileRead::Outcome::too_large, {}, {}};
        break;
      }
    }
  }
  ::close(fd);
  return result;
}

std::optional<std::uint64_t> process_start_time(std::uint64_t pid) {
  if (pid == 0 || pid > static_cast<std::uint64_t>(INT_MAX)) return std::nullopt;
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat_file, line)) return std::nullopt;
  // The command name, field 2, is in parentheses and may hold spaces and parentheses: the
  // fields are counted from the last closing one. The start time is field 22.
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(name_end + 1));
  std::string field;
  for (int number = 3; number <= 22 && fields >> field; ++number) {
    std::uint64_t start = 0;
    if (number == 22 &&
        std::from_chars(field.data(), field.data() + field.size(), start).ec == std::errc())
      return start;
  }
  return std::nullopt;
}

bool output_is_terminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

std::filesystem::path executable_path() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error);
}

void start_detached_copy(const char* variable, const char* value) {
  const pid_t child = ::fork();
  if (child != 0) return;  // the parent goes on; a failed fork starts nothing
  ::setenv(variable, value, 1);
  char name[] = "zarn";
  char* argv[] = {name, nullptr};
  ::execv("/proc/self/exe", argv);
  ::_exit(127);
}

void start_daemon_copy(const char* variable, const char* value) {
  const pid_t middle = ::fork();
  if (middle < 0) return;
  if (middle > 0) {
    while (::waitpid(middle, nullptr, 0) == -1 && errno == EINTR) {
    }
    return;
  }
  // Not a group leader after the fork, so it may start a session; the copy started from
  // it is then nobody's child once it ends.
  if (::setsid() == -1 || ::fork() != 0) ::_exit(0);
  const int null = ::open("/dev/null", O_RDWR);
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    ::dup2(null, fd);
  ::setenv(variable, value, 1);
  char name[] = "zarn";
  char* argv[] = {name, nullptr};
  ::execv("/proc/self/exe", argv);
  ::_exit(127);
}

void start_bare_daemon_in(const std::filesystem::path& directory) {
  const pid_t middle = ::fork();
  if (middle < 0) return;
  if (middle > 0) {
    while (::waitpid(middle, nullptr, 0) == -1 && errno == EINTR) {
    }
    return;
  }
  if (::setsid() == -1 || ::fork() != 0) ::_exit(0);
  const int null = ::open("/dev/null", O_RDWR);
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    ::dup2(null, fd);
  if (::chdir(directory.c_str()) != 0) ::_exit(127);
  char* no_environment[] = {nullptr};
  ::execle("/bin/sleep", "sleep", "90", static_cast<char*>(nullptr), no_environment);
  ::_exit(127);
}

void signal_parent() {
  const pid_t parent = ::getppid();
  for (const int number : {SIGUSR1, SIGUSR2, SIGALRM, SIGQUIT, SIGPIPE, SIGTERM, SIGTERM})
    ::kill(parent, number);
}

void signal_own_group() {
  ::signal(SIGTERM, SIG_IGN);
  ::kill(0, SIGTERM);
}

bool holds_descriptor(int number) {
  return ::fcntl(number, F_GETFD) != -1;
}

struct DirectoryWatch::State {
  int fd = -1;
};

DirectoryWatch::DirectoryWatch(const std::filesystem::path& directory)
    : state_(std::make_unique<State>()) {
  state_->fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (state_->fd < 0) throw std::system_error(errno, std::generic_category(), "inotify_init1");
  const uint32_t mask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  if (::inotify_add_watch(state_->fd, directory.c_str(), mask) < 0) {
    const int error = errno;
    ::close(state_->fd);
    throw std::filesystem::filesystem_error("cannot watch directory", directory,
                                            std::error_code(error, std::generic_category()));
  }
}

DirectoryWatch::~DirectoryWatch() {
  ::close(state_->fd);
}

DirectoryWatch::Event DirectoryWatch::wait(std::chrono::milliseconds timeout) {
  pollfd ready{state_->fd, POLLIN, 0};
  const int waited = ::poll(&ready, 1, static_cast<int>(timeout.count()));
  if (waited == 0 || (waited < 0 && errno == EINTR)) return Event::timed_out;
  if (waited < 0) throw std::system_error(errno, std::generic_category(), "poll");

  alignas(inotify_event) std::array<char, 4096> buffer;
  Event event = Event::timed_out;
  for (;;) {
    const ssize_t got = ::read(state_->fd, buffer.data(), buffer.size());
    if (got <= 0) break;  // EAGAIN: every queued event has been read
    for (ssize_t at = 0; at < got;) {
      const auto* item = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      if (item->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) return Event::gone;
      event = Event::changed;
      at += static_cast<ssize_t>(sizeof(inotify_event) + item->len);
    }
  }
  return event;
}

}  // namespace zarn::os
