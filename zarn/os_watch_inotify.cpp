// The directory watch of a system with inotify (Linux): woken by the kernel when an entry is
// added or the directory goes.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "zarn/os.hpp"

namespace zarn::os {

struct DirectoryWatch::State {
  int fd = -1;
};

DirectoryWatch::DirectoryWatch(const std::filesystem::path& directory)
    : state_(std::make_unique<State>()) {
  state_->fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (state_->fd < 0) throw std::system_error(errno, std::generic_category(), "inotify_init1");
  // IN_DONT_FOLLOW: a link in the directory's place is never watched through.
  const uint32_t mask =
      IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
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
