// The directory watch of a POSIX system without inotify: the directory is looked at every
// 20 ms, and a name that was not there at the last look is a change. Slower to wake than a
// kernel's notice, but it misses nothing: what was added after the watch began is a new name.
#include <algorithm>
#include <set>
#include <system_error>
#include <thread>

#include "zarn/os.hpp"

namespace zarn::os {

namespace {

constexpr std::chrono::milliseconds kLookInterval{20};

}  // namespace

struct DirectoryWatch::State {
  std::filesystem::path directory;
  std::set<std::filesystem::path> names;  // at the last look
};

DirectoryWatch::DirectoryWatch(const std::filesystem::path& directory)
    : state_(std::make_unique<State>()) {
  state_->directory = directory;
  std::error_code error;
  const std::optional<Directory> opened = Directory::open(directory, error);
  if (!opened) throw std::filesystem::filesystem_error("cannot watch directory", directory, error);
  const std::vector<std::filesystem::path> names = opened->names();
  state_->names.insert(names.begin(), names.end());
}

DirectoryWatch::~DirectoryWatch() = default;

DirectoryWatch::Event DirectoryWatch::wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::optional<Directory> opened = Directory::open(state_->directory);
    if (!opened) return Event::gone;  // removed, or something else in its place
    std::vector<std::filesystem::path> names;
    try {
      names = opened->names();
    } catch (const std::filesystem::filesystem_error&) {
      return Event::gone;
    }
    const bool added = std::ranges::any_of(
        names, [&](const std::filesystem::path& name) { return !state_->names.contains(name); });
    state_->names = std::set<std::filesystem::path>(names.begin(), names.end());
    if (added) return Event::changed;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return Event::timed_out;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kLookInterval, deadline - now));
  }
}

}  // namespace zarn::os
