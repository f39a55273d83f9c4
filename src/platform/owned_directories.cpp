#include <map>
#include <mutex>

#include "platform/descendants.hpp"
#include "platform/dirs.hpp"

namespace platform {
namespace {

// Whether the owner of a directory still holds it: one whose removal failed is let go of
// and waits for remove_all_owned_directories.
enum class Owner { holds, let_go };

struct OwnedDirectories {
  std::mutex mutex;
  // Each directory still there, and whether its owner still holds it.
  std::map<std::filesystem::path, Owner> paths;
  bool closed = false;
};

// Never destroyed: the exit paths reach it while static objects are torn down.
OwnedDirectories& owned() {
  static OwnedDirectories* registry = new OwnedDirectories;
  return *registry;
}

// Removes `dir` and forgets it, or marks it let go of with what stayed.
std::optional<Leftover> remove_and_forget(const std::filesystem::path& dir) noexcept {
  // A process still running there would write into it again.
  end_descendants_naming(dir);
  std::optional<Leftover> left = remove_tree(dir);
  OwnedDirectories& registry = owned();
  std::lock_guard lock(registry.mutex);
  if (auto found = registry.paths.find(dir); found != registry.paths.end()) {
    if (left)
      found->second = Owner::let_go;
    else
      registry.paths.erase(found);
  }
  return left;
}

}  // namespace

Result<std::filesystem::path> make_owned_directory(const std::filesystem::path& parent,
                                                   std::string_view prefix) {
  OwnedDirectories& registry = owned();
  // Held while the directory is made: none can appear after the last removal began.
  std::lock_guard lock(registry.mutex);
  if (registry.closed) return std::make_error_code(std::errc::operation_canceled);
  Result<std::filesystem::path> dir = make_private_directory(parent, prefix);
  if (dir) registry.paths.emplace(dir.value(), Owner::holds);
  return dir;
}

void remove_owned_directory(const std::filesystem::path& dir) noexcept {
  (void)remove_and_forget(dir);
}

void keep_owned_directory(const std::filesystem::path& dir) noexcept {
  end_descendants_naming(dir);
  OwnedDirectories& registry = owned();
  std::lock_guard lock(registry.mutex);
  if (auto found = registry.paths.find(dir); found != registry.paths.end())
    found->second = Owner::let_go;
}

void forget_owned_directory(const std::filesystem::path& dir) noexcept {
  OwnedDirectories& registry = owned();
  std::lock_guard lock(registry.mutex);
  registry.paths.erase(dir);
}

std::size_t owned_directory_count() noexcept {
  OwnedDirectories& registry = owned();
  std::lock_guard lock(registry.mutex);
  std::size_t held = 0;
  for (const auto& [dir, owner] : registry.paths)
    held += owner == Owner::holds ? 1 : 0;
  return held;
}

void stop_making_owned_directories() noexcept {
  OwnedDirectories& registry = owned();
  std::lock_guard lock(registry.mutex);
  registry.closed = true;
}

std::vector<OwnedLeftover> remove_all_owned_directories() noexcept {
  OwnedDirectories& registry = owned();
  std::vector<OwnedLeftover> leftovers;
  try {
    std::vector<std::filesystem::path> dirs;
    {
      std::lock_guard lock(registry.mutex);
      registry.closed = true;
      for (const auto& [dir, owner] : registry.paths)
        dirs.push_back(dir);
    }
    // A directory its owner is removing at the same time is removed twice; whatever
    // either removal leaves the other takes, and only what stays is reported.
    for (const std::filesystem::path& dir : dirs) {
      if (std::optional<Leftover> left = remove_and_forget(dir))
        leftovers.push_back({dir, std::move(*left)});
    }
  } catch (...) {
    // Out of memory: what was found so far is reported.
  }
  return leftovers;
}

}  // namespace platform
