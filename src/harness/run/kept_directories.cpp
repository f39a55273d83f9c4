/*
 * Keeps a process-wide list of directories to leave behind, filled by failed cases and emptied at
 * the end of the run, under one mutex.
 */
#include "harness/run/kept_directories.hpp"

#include <mutex>
#include <utility>
#include <vector>

#include "platform/console.hpp"
#include "platform/dirs.hpp"

namespace suite {
namespace {

struct Kept {
  std::filesystem::path dir;
  std::string note;
};

struct KeptDirectories {
  std::mutex mutex;
  std::vector<Kept> kept;
};

KeptDirectories& kept_directories() {
  static KeptDirectories registry;
  return registry;
}

}  // namespace

void keep_directory(const std::filesystem::path& dir, std::string note) {
  // Comes before the listing, so if this throws, the directory is not named as kept.
  platform::keep_owned_directory(dir);
  KeptDirectories& registry = kept_directories();
  std::lock_guard lock(registry.mutex);
  registry.kept.push_back({dir, std::move(note)});
}

void release_kept_directories() {
  KeptDirectories& registry = kept_directories();
  std::lock_guard lock(registry.mutex);
  for (const Kept& kept : registry.kept) {
    platform::forget_owned_directory(kept.dir);
    (void)platform::write_stderr("note: " + kept.note + ": " + kept.dir.string() + "\n");
  }
  // A second call finds an empty list, so no directory is named twice.
  registry.kept.clear();
}

}  // namespace suite
