#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

#include "platform/launch_state.hpp"
#include "reserved_signals.hpp"

namespace platform {
namespace {

// The terminal whose modes were noted, and those modes; -1 when none was.
std::atomic<int> g_terminal{-1};
termios g_terminal_modes{};

}  // namespace

void undo_launcher_leftovers() noexcept {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  std::signal(SIGCHLD, SIG_DFL);
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  // A number the C library keeps but has not taken would end the process from anyone.
  posix::set_reserved_signals(SIG_IGN);
  const mode_t mask = ::umask(0);
  ::umask(mask & 077);
}

void remember_terminal_modes() noexcept {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::isatty(fd) == 1 && ::tcgetattr(fd, &g_terminal_modes) == 0) {
      g_terminal.store(fd);
      return;
    }
  }
}

void restore_terminal_modes() noexcept {
  const int fd = g_terminal.load();
  if (fd < 0) return;
  // Set from the background, SIGTTOU would stop this process; blocked, it does not.
  sigset_t just_ttou, before;
  sigemptyset(&just_ttou);
  sigaddset(&just_ttou, SIGTTOU);
  ::pthread_sigmask(SIG_BLOCK, &just_ttou, &before);
  (void)::tcsetattr(fd, TCSANOW, &g_terminal_modes);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace platform
