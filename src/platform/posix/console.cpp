#include <unistd.h>
#include <cerrno>
#include <csignal>

#include "platform/console.hpp"

namespace platform {
namespace {

Result<void> write_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::error_code(errno, std::system_category());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Result<void> write_stdout(std::string_view bytes) {
  return write_fd(STDOUT_FILENO, bytes);
}
Result<void> write_stderr(std::string_view bytes) {
  return write_fd(STDERR_FILENO, bytes);
}

bool stdout_is_terminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

// There are no console text attributes on POSIX systems: colour comes from terminal
// descriptions, and the console form writes plain text.
std::optional<std::uint16_t> console_text_attributes() {
  return std::nullopt;
}
Result<void> set_console_text_attributes(std::uint16_t) {
  return std::make_error_code(std::errc::not_supported);
}

void ignore_broken_pipe_signal() {
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace platform
