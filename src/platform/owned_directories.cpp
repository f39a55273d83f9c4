#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/descendants.hpp"
#include "platform/dirs.hpp"

namespace platform {
namespace {

// Whether the owner of a directory still holds it: one whose removal failed is let go of
// and waits for remove_all_owned_directories.
enum class Owner { holds, let_go };

// A directory on record: whether its owner still holds it, and the directory itself held,
// to be found should a tool move it away or replace it by a link.
struct Owned {
  Owner owner = Owner::holds;
  HeldDirectory held;
};

struct OwnedDirectories {
  std::mutex mutex;
  // Each directory still there.
  std::map<std::filesystem::path, Owned> paths;
  bool closed = false;
};

// Never destroyed: the exit paths reach it while static objects are torn down.
OwnedDirectories& owned() {
  static OwnedDirectories* registry = new OwnedDirectories;
  return *registry;
}

// Names drawn for a directory before one is free.
constexpr int kNameAttempts = 100;

// Six letters or digits, different at each call: the name of a new directory. It needs to
// be hard to foresee only so that names rarely clash; a directory is made only where none
// was, so a name someone took in advance costs one more draw.
std::string fresh_name() {
  static std::atomic<std::uint64_t> drawn{0};
  const auto now =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  // SplitMix64 of the count of names drawn, the clock and this process's layout in memory.
  std::uint64_t x =
      drawn.fetch_add(1) * 0x9e3779b97f4a7c15ULL + now + reinterpret_cast<std::uintptr_t>(&drawn);
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  x ^= x >> 31;
  constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string name(6, ' ');
  for (char& c : name) {
    c = kLetters[x % kLetters.size()];
    x /= kLetters.size();
  }
  return name;
}

// The error of a directory that was moved away to where it cannot be followed.
class MovedAwayCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "owned directory"; }
  std::string message(int) const override {
    return "moved away while it was in use, to where it cannot be followed";
  }
};

std::error_code moved_away() {
  static const MovedAwayCategory kCategory;
  return {1, kCategory};
}

// Removes `dir` and, should a tool have moved it (or put a link in its place), the
// directory where it went: what stayed, or that it went where it cannot be followed. A
// directory still in place is let go of first: its removal may need every descriptor
// there is.
std::optional<Leftover> remove_wherever(const std::filesystem::path& dir,
                                        HeldDirectory& held) noexcept {
  // A process still running there would write into it again.
  end_descendants_naming(dir);
  const Result<std::optional<std::filesystem::path>> moved = held.moved_to(dir);
  if (moved && !moved.value()) held = HeldDirectory();
  std::optional<Leftover> left = remove_tree(dir);
  if (!moved) return left ? left : Leftover{{}, moved_away()};
  if (!moved.value()) return left;
  end_descendants_naming(*moved.value());
  std::optional<Leftover> there = held.remove_at(*moved.value());
  return left ? left : there;
}

// Removes `dir` and forgets it, or marks it let go of with what stayed.
std::optional<Leftover> remove_and_forget(const std::filesystem::path& dir) noexcept {
  OwnedDirectories& registry = owned();
  HeldDirectory held;
  {
    std::lock_guard lock(registry.mutex);
    if (auto found = registry.paths.find(dir); found != registry.paths.end())
      held = std::move(found->second.held);
  }
  std::optional<Leftover> left = remove_wherever(dir, held);
  std::lock_guard lock(registry.mutex);
  if (auto found = registry.paths.find(dir); found != registry.paths.end()) {
    if (left) {
      found->second.owner = Owner::let_go;
      found->second.held = std::move(held);
    } else {
      registry.paths.erase(found);
    }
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
  std::error_code error = std::make_error_code(std::errc::file_exists);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    // On record before it exists: whatever fails after it was made (memory running out as
    // its path is handed back), the last removal knows of it.
    const auto [entry, fresh] =
        registry.paths.emplace(parent / (std::string(prefix) + fresh_name()), Owned{});
    if (!fresh) continue;
    const Result<void> made = make_private_directory_at(entry->first);
    if (made) {
      entry->second.held = HeldDirectory::hold(entry->first);
      return entry->first;
    }
    error = made.error();
    registry.paths.erase(entry);
    // A name someone else took is simply drawn again.
    if (error != std::errc::file_exists) return error;
  }
  return error;
}

void remove_owned_directory(const std::filesystem::path& dir) noexcept {
  (void)remove_and_forget(dir);
}

void keep_owned_directory(const std::filesystem::path& dir) noexcept {
  end_descendants_naming(dir);
  OwnedDirectories& registry = owned();
  std::lock_guard lock(registry.mutex);
  if (auto found = registry.paths.find(dir); found != registry.paths.end())
    found->second.owner = Owner::let_go;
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
  for (const auto& [dir, entry] : registry.paths)
    held += entry.owner == Owner::holds ? 1 : 0;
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
  std::map<std::filesystem::path, Owned> stayed;
  {
    std::lock_guard lock(registry.mutex);
    registry.closed = true;
    try {
      leftovers.reserve(registry.paths.size());
    } catch (...) {
      // Out of memory: every directory is removed all the same, and what stays is told
      // as far as memory allows.
    }
  }
  // Each directory in turn leaves the record (its node moves, nothing is allocated), is
  // removed, and goes back, let go of, when something of it stays. A directory its owner
  // is removing at the same time is removed twice; whatever either removal leaves the
  // other takes, and only what stays is reported.
  for (;;) {
    std::map<std::filesystem::path, Owned>::node_type node;
    {
      std::lock_guard lock(registry.mutex);
      if (registry.paths.empty()) break;
      node = registry.paths.extract(registry.paths.begin());
    }
    if (std::optional<Leftover> left = remove_wherever(node.key(), node.mapped().held)) {
      try {
        leftovers.push_back({node.key(), std::move(*left)});
      } catch (...) {
      }
      node.mapped().owner = Owner::let_go;
      stayed.insert(std::move(node));
    }
  }
  std::lock_guard lock(registry.mutex);
  registry.paths.merge(stayed);
  return leftovers;  // in the order of their paths, the record's own
}

}  // namespace platform
