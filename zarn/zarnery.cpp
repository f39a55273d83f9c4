#include "zarn/zarnery.hpp"

#include <algorithm>
#include <system_error>

#include "zarn/errors.hpp"
#include "zarn/files.hpp"
#include "zarn/os.hpp"
#include "zarn/perch_id.hpp"
#include "zarn/text.hpp"

namespace zarn {

namespace fs = std::filesystem;

namespace {

// Names of removed perches on their way out, and of perches being built; ids never start
// with a dot.
constexpr std::string_view kTombPrefix = ".stopped-";
constexpr std::string_view kBuildPrefix = ".setup-";
// Beside each perch being built, the file its setup holds locked while it builds.
constexpr std::string_view kBuildLockSuffix = ".lock";

// The largest info.json read: far more than any description zarn writes.
constexpr std::size_t kMaxInfoBytes = std::size_t{64} * 1024;

}  // namespace

fs::path Zarnery::perch(std::string_view id) const {
  if (stored_name_problem(id)) require_perch_id(id);
  return root_ / utf8_path(id);
}

bool Zarnery::has_perch(std::string_view id) const {
  // A perch is a directory of its own with an inbox; whatever has the inbox's place is
  // judged where it is used (see check_perch_parts). Its name is `id` exactly.
  const fs::path directory = perch(id);
  return is_own_directory(directory) &&
         os::entry_kind(directory / "inbox") != os::EntryKind::missing && name_on_disk(id) == id;
}

std::optional<std::string> Zarnery::name_on_disk(std::string_view id) const {
  const std::u32string key = perch_id_key(id);
  std::optional<std::string> found;
  for (std::string& name : names()) {
    if (name == id) return name;
    if (!found && !stored_name_problem(name) && perch_id_key(name) == key) found = std::move(name);
  }
  return found;
}

std::vector<std::string> Zarnery::names() const {
  // A zarnery that cannot be listed is an error, never taken for an empty one: stop --all
  // would stop nothing and say it stopped all, list would say no perch is there.
  std::error_code error;
  const std::optional<os::Directory> root = os::Directory::open(root_, error);
  std::vector<fs::path> entries;
  if (root) {
    try {
      entries = root->names();
    } catch (const fs::filesystem_error& failure) {
      error = failure.code();
    }
  }
  if (error == std::errc::no_such_file_or_directory) return {};  // no perch set up yet
  if (error) {
    throw CommandError(kExitFailure, "zarn: cannot list the zarnery " + shown(utf8_text(root_)) +
                                         ": " + error.message());
  }
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const fs::path& entry : entries)
    names.push_back(utf8_text(entry));
  return names;
}

namespace {

constexpr const char* kPerchParts[] = {"inbox", "wake", "senders"};
// How often setup starts again when others remove or set up the same perch meanwhile.
constexpr int kSetupRounds = 3;

// What a complete perch holds besides its parts, written into `directory`.
void write_description(const fs::path& directory, const PerchInfo& info, StoreSteps& steps) {
  write_atomically(directory / "info.json", info_json(info));
  steps.mark_ready(directory);
}

// Completes and describes the perch that exists at `directory`, keeping its messages. False
// when the perch was removed meanwhile (a stop won the race).
bool refresh(const fs::path& directory, const PerchInfo& info, StoreSteps& steps) {
  try {
    // A part of the wrong kind (a file where a directory belongs, a directory in place of the
    // description, a link) is moved aside, never followed, and made again; never the perch
    // itself.
    for (const char* part : kPerchParts)
      part_of_kind(directory, part, os::EntryKind::directory);
    for (const char* file : {"info.json", "ready"})
      part_of_kind(directory, file, os::EntryKind::regular);
    steps.setup_last_step();
    write_description(directory, info, steps);
    return true;
  } catch (const fs::filesystem_error&) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(directory, error))) return false;
    throw;
  }
}

// How many names a setup tries for its build lock before it gives up.
constexpr int kBuildLockAttempts = 8;

// A build's name and the lock file its setup holds while it builds.
struct BuildLock {
  std::string build_name;
  fs::path file;
  os::FileLock lock;
};

// Takes the lock of a new build under `root`. A cleaner that finds the new lock file before
// it is locked takes it for a killed setup's and removes it: a lock that does not guard its
// file (or that the cleaner holds for the moment) is let go, and another name tried.
BuildLock take_build_lock(const fs::path& root) {
  BuildLock build;
  for (int attempt = 0; attempt < kBuildLockAttempts; ++attempt) {
    build.build_name = std::string(kBuildPrefix) + unique_stamp();
    build.file = root / (build.build_name + std::string(kBuildLockSuffix));
    build.lock = os::FileLock::create(build.file);
    if (build.lock.state() == os::FileLock::State::held && build.lock.guards(build.file))
      return build;
    if (build.lock.state() == os::FileLock::State::failed) break;  // another name cannot help
  }
  const std::error_code error = build.lock.error()
                                    ? build.lock.error()
                                    : std::make_error_code(std::errc::device_or_resource_busy);
  throw fs::filesystem_error("cannot set up perch", build.file, error);
}

}  // namespace

void Zarnery::setup(const PerchInfo& info, StoreSteps& steps) const {
  const fs::path directory = perch(info.zarn_id);
  if (const auto other = name_on_disk(info.zarn_id); other && *other != info.zarn_id) {
    throw CommandError(kExitFailure, "zarn: cannot set up perch '" + shown(info.zarn_id) +
                                         "': perch '" + shown(*other) +
                                         "' exists, and ids that differ only in case name one "
                                         "perch");
  }
  remove_abandoned_builds();
  // A perch is built whole under a name of zarn's own and renamed into place, so that it is
  // complete or absent. A stop that removes it while it is refreshed, or another setup that
  // puts one in place first, sends this one round again.
  for (int round = 0; round < kSetupRounds; ++round) {
    std::error_code error;
    const os::EntryKind existing = os::entry_kind(directory);
    // A link in the perch's place is never followed to build a perch where it points.
    if (existing == os::EntryKind::other || existing == os::EntryKind::regular)
      require_own_directory(directory, false);
    if (existing == os::EntryKind::directory) {
      if (refresh(directory, info, steps)) return;
      continue;
    }
    fs::create_directories(root_);
    // The build exists only while its lock is held and guards its file, so that a cleaner
    // that can take the lock, or finds no lock file, knows the build abandoned.
    BuildLock build = take_build_lock(root_);
    const fs::path building = root_ / build.build_name;
    const auto finish_build = [&] {
      std::error_code ignored;
      if (const auto root = os::Directory::open(root_)) root->remove_tree(build.build_name);
      build.lock.release();
      fs::remove(build.file, ignored);
    };
    try {
      fs::create_directory(building);
      for (const char* part : kPerchParts)
        fs::create_directory(building / part);
      write_description(building, info, steps);
      steps.setup_last_step();
      std::error_code moved;
      fs::rename(building, directory, moved);
      if (!moved) {
        finish_build();
        return;
      }
      if (!fs::exists(fs::symlink_status(directory, error)))
        throw fs::filesystem_error("cannot set up perch", directory, moved);
    } catch (...) {
      finish_build();
      throw;
    }
    finish_build();
  }
  throw fs::filesystem_error("cannot set up perch: it keeps being removed and set up by others",
                             directory, std::make_error_code(std::errc::device_or_resource_busy));
}

bool Zarnery::remove(std::string_view id) const {
  const fs::path directory = perch(id);
  if (name_on_disk(id) != id) return false;
  std::error_code error;
  fs::rename(directory, root_ / (std::string(kTombPrefix) + unique_stamp()), error);
  if (error) {
    if (!fs::exists(directory)) return false;
    throw fs::filesystem_error("cannot remove perch", directory, error);
  }
  remove_tombs();
  return true;
}

void Zarnery::remove_abandoned_builds() const {
  // A setup that was killed leaves its half-built perch and the lock file beside it; a live
  // setup holds that lock (it builds only once it holds it), so its build stays. A build is
  // removed only when it is provably abandoned: its lock file is gone, or its lock could be
  // taken; a lock that cannot be judged (no descriptor left) leaves it.
  const std::optional<os::Directory> root = os::Directory::open(root_);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(root_, error)) {
    const std::string name = utf8_text(entry.path().filename());
    if (!name.starts_with(kBuildPrefix)) continue;
    std::error_code ignored;
    if (name.ends_with(kBuildLockSuffix)) {
      const std::string build = name.substr(0, name.size() - kBuildLockSuffix.size());
      if (root && !fs::exists(fs::symlink_status(root_ / build, ignored)))
        remove_unless_locked(*root, entry.path().filename());
      continue;
    }
    const fs::path lock_file = root_ / (name + std::string(kBuildLockSuffix));
    const os::FileLock lock = os::FileLock::try_existing(lock_file);
    const bool abandoned = lock.state() == os::FileLock::State::missing ||
                           (lock.state() == os::FileLock::State::held && lock.guards(lock_file));
    if (!abandoned || !root) continue;
    root->remove_tree(entry.path().filename());
    fs::remove(lock_file, ignored);
  }
}

void Zarnery::remove_tombs() const {
  // A tomb can outlive its removal: a sender may still add a file while it goes, and on
  // Windows a directory stays while a poller holds it open. The next removal takes it.
  const std::optional<os::Directory> root = os::Directory::open(root_);
  if (!root) return;
  std::vector<fs::path> names;
  try {
    names = root->names();
  } catch (const fs::filesystem_error&) {
    return;  // the next removal tries again
  }
  for (const fs::path& name : names) {
    if (utf8_text(name).starts_with(kTombPrefix)) root->remove_tree(name);
  }
}

std::vector<std::string> Zarnery::ids() const {
  std::vector<std::string> ids;
  for (std::string& id : names()) {
    if (!stored_name_problem(id) && is_own_directory(root_ / utf8_path(id)))
      ids.push_back(std::move(id));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::optional<std::string> Zarnery::info_text(std::string_view id) const {
  const fs::path directory = perch(id);
  if (!is_own_directory(directory)) return std::nullopt;
  // Read only as a regular file of a size a description can have: a FIFO, a device or a link
  // in its place is no description, and is neither waited on nor followed.
  os::FileRead read = os::read_regular_file(directory / "info.json", kMaxInfoBytes);
  using Outcome = os::FileRead::Outcome;
  if (read.outcome == Outcome::forbidden || read.outcome == Outcome::failed) {
    throw CommandError(kExitFailure, "zarn: cannot read " +
                                         shown(utf8_text(directory / "info.json")) + ": " +
                                         read.error.message());
  }
  if (read.outcome != Outcome::read) return std::nullopt;
  return std::move(read.content);
}

std::optional<PerchInfo> Zarnery::info(std::string_view id) const {
  const auto text = info_text(id);
  return text ? parse_info(*text) : std::nullopt;
}

}  // namespace zarn
