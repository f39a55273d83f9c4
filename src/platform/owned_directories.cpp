#include <mutex>
#include <set>

#include "platform/dirs.hpp"

namespace platform {
namespace {

struct OwnedDirectories {
  std::mutex mutex;
  std::multiset<std::filesystem::path> paths;
  bool closed = false;
};

// Never destroyed: the exit paths reach it while static objects are torn down.
OwnedDirectories& owned() {
  static OwnedDirectories* registry = new OwnedDirectories;
  return *registry;
}

}  // namespace

std::filesystem::path make_owned_directory(const std::filesystem::path& parent,
                                           std::string_view prefix, std::error_code& error) {
  OwnedDirectories& registry = owned();
  // Held while the directory is made: none can appear after the last removal began.
  std::lock_guard lock(registry.mutex);
  if (registry.closed) {
    error = std::make_error_code(std::errc::operation_canceled);
    return {};
  }
  std::filesystem::path dir = make_private_directory(parent, prefix, error);
  if (!error) registry.paths.insert(dir);
  return dir;
}

void remove_owned_directory(const std::filesystem::path& dir) noexcept {
  remove_tree(dir);
  OwnedDirectories& registry = owned();
  std::lock_guard lock(registry.mutex);
  if (auto found = registry.paths.find(dir); found != registry.paths.end())
    registry.paths.erase(found);
}

std::size_t owned_directory_count() noexcept {
  OwnedDirectories& registry = owned();
  std::lock_guard lock(registry.mutex);
  return registry.paths.size();
}

void stop_making_owned_directories() noexcept {
  OwnedDirectories& registry = owned();
  std::lock_guard lock(registry.mutex);
  registry.closed = true;
}

void remove_all_owned_directories() noexcept {
  OwnedDirectories& registry = owned();
  std::multiset<std::filesystem::path> left;
  {
    std::lock_guard lock(registry.mutex);
    registry.closed = true;
    left = registry.paths;
  }
  // A directory its owner is removing at the same time is removed twice; errors are
  // ignored, and whatever either removal leaves the other takes.
  for (const std::filesystem::path& dir : left)
    remove_owned_directory(dir);
}

}  // namespace platform
