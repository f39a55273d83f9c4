// POSIX: copies started by fork and exec of /proc/self/exe.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "process.hpp"

namespace zarn_double {
namespace {

// Forks twice, so that what the caller runs next runs as a daemon: in a session of its own,
// nobody's child once it ends, its standard handles on the null device. True in that
// daemon; false in the caller once the middle process has ended, or when a fork failed.
bool became_daemon() {
  const pid_t middle = ::fork();
  if (middle < 0) return false;
  if (middle > 0) {
    while (::waitpid(middle, nullptr, 0) == -1 && errno == EINTR) {
    }
    return false;
  }
  // Not a group leader after the fork, so it may start a session; the process it starts
  // is then nobody's child once it ends.
  if (::setsid() == -1 || ::fork() != 0) ::_exit(0);
  const int null = ::open("/dev/null", O_RDWR);
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    ::dup2(null, fd);
  return true;
}

}  // namespace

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
  if (!became_daemon()) return;
  ::setenv(variable, value, 1);
  char name[] = "zarn";
  char* argv[] = {name, nullptr};
  ::execv("/proc/self/exe", argv);
  ::_exit(127);
}

void start_bare_daemon_in(const std::filesystem::path& directory) {
  if (!became_daemon()) return;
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

void run_script(const char* variable) {
  const char* script = std::getenv(variable);
  if (script == nullptr) return;
  const std::string parent = std::to_string(::getppid());
  const pid_t child = ::fork();
  if (child < 0) return;
  if (child == 0) {
    ::setenv("SUITE_PID", parent.c_str(), 1);
    ::execl("/bin/sh", "sh", "-c", script, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  while (::waitpid(child, nullptr, 0) == -1 && errno == EINTR) {
  }
}

void signal_own_group() {
  ::signal(SIGTERM, SIG_IGN);
  ::kill(0, SIGTERM);
}

bool holds_descriptor(int number) {
  return ::fcntl(number, F_GETFD) != -1;
}

}  // namespace zarn_double
