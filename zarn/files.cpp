#include "zarn/files.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "zarn/os.hpp"

namespace zarn {

namespace fs = std::filesystem;

namespace {

// Files being written start with this; a killed writer leaves one behind.
constexpr std::string_view kTemporaryPrefix = ".tmp-";

}  // namespace

std::string utf8_text(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path utf8_path(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string unique_stamp() {
  static std::atomic<unsigned> counter{0};
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%020lld-%llu-%u", static_cast<long long>(nanoseconds),
                static_cast<unsigned long long>(os::current_process_id()), counter++);
  return stamp;
}

void write_atomically(const os::Directory& directory, const fs::path& name,
                      std::string_view bytes) {
  // Locked from its creation to its rename, so that a cleaner tells a live writer's file
  // from debris. A cleaner that finds the new file before the lock is taken removes it: the
  // writer starts again under another name.
  os::FileLock file;
  fs::path temporary;
  for (int attempt = 0; attempt < 3 && file.state() != os::FileLock::State::held; ++attempt) {
    temporary = std::string(kTemporaryPrefix) + unique_stamp();
    file = directory.create_locked(temporary);
    if (file.state() == os::FileLock::State::failed) break;
    if (file.state() == os::FileLock::State::held && !directory.guarded(file, temporary)) file = {};
  }
  if (file.state() != os::FileLock::State::held) {
    // No lock held and no error: a cleaner removed each new file before it was locked.
    const std::error_code error =
        file.error() ? file.error() : std::make_error_code(std::errc::device_or_resource_busy);
    throw fs::filesystem_error("cannot write file", directory.path() / temporary, error);
  }
  try {
    file.write(bytes);
    std::error_code error;
    if (!directory.rename(temporary, name, error))
      throw fs::filesystem_error("rename", directory.path() / temporary, directory.path() / name,
                                 error);
  } catch (const std::system_error& error) {
    directory.remove(temporary);
    if (dynamic_cast<const fs::filesystem_error*>(&error) != nullptr) throw;
    throw fs::filesystem_error("cannot write file", directory.path() / temporary, error.code());
  }
}

void write_atomically(const fs::path& target, std::string_view bytes) {
  std::error_code error;
  const auto directory = os::Directory::open(target.parent_path(), error);
  if (!directory) {
    throw fs::filesystem_error(
        "cannot write file",
        target.parent_path() / (std::string(kTemporaryPrefix) + unique_stamp()), error);
  }
  write_atomically(*directory, target.filename(), bytes);
}

namespace {

// Throws filesystem_error naming `directory`, which is `kind` where a directory of the perch
// belongs.
[[noreturn]] void refuse_directory(const fs::path& directory, os::EntryKind kind) {
  throw fs::filesystem_error(
      kind == os::EntryKind::missing
          ? "the perch lacks this directory"
          : "a link, a file or a special file is where a directory of the "
            "perch belongs; it is not followed",
      directory,
      std::make_error_code(kind == os::EntryKind::missing ? std::errc::no_such_file_or_directory
                                                          : std::errc::not_a_directory));
}

}  // namespace

bool is_own_directory(const fs::path& directory) {
  return os::entry_kind(directory) == os::EntryKind::directory;
}

void require_own_directory(const fs::path& directory, bool create) {
  os::EntryKind kind = os::entry_kind(directory);
  if (kind == os::EntryKind::missing && create) {
    std::error_code error;
    fs::create_directory(directory, error);
    kind = os::entry_kind(directory);
    if (error && kind == os::EntryKind::missing)
      throw fs::filesystem_error("cannot create directory", directory, error);
  }
  if (kind == os::EntryKind::directory) return;
  refuse_directory(directory, kind);
}

namespace {

// The directory `name` of the held `parent` as require_own_directory makes sure of it, looked
// at, made and opened relative to the held parent. Looked at before it is opened, so that a
// link is refused also where opening it would not tell (a reparse point on Windows).
os::Directory own_part(const os::Directory& parent, const char* name, bool create) {
  std::error_code made;
  if (create && parent.entry_kind(name) == os::EntryKind::missing)
    parent.make_directory(name, made);
  const os::EntryKind kind = parent.entry_kind(name);
  if (kind == os::EntryKind::directory) {
    if (auto part = parent.open_child(name)) return std::move(*part);
  }
  if (made && kind == os::EntryKind::missing)
    throw fs::filesystem_error("cannot create directory", parent.path() / name, made);
  refuse_directory(parent.path() / name,
                   kind == os::EntryKind::directory ? os::EntryKind::other : kind);
}

}  // namespace

os::Directory open_own_directory(const fs::path& parent, const char* name, bool create) {
  // Made, looked at and opened relative to the parent held open, never through a link.
  const auto opened = os::Directory::open(parent);
  if (!opened && create) {
    throw fs::filesystem_error("cannot create directory", parent / name,
                               std::make_error_code(std::errc::no_such_file_or_directory));
  }
  if (!opened) refuse_directory(parent / name, os::EntryKind::missing);
  return own_part(*opened, name, create);
}

bool remove_unless_locked(const os::Directory& directory, const fs::path& name) {
  const os::FileLock lock = directory.lock_existing(name);
  const bool unused = lock.state() == os::FileLock::State::unusable ||
                      (lock.state() == os::FileLock::State::held && directory.guarded(lock, name));
  // With the lock held: no writer can take the file up meanwhile.
  return unused && directory.remove(name);
}

void remove_debris(const os::Directory& directory) {
  std::vector<fs::path> names;
  try {
    names = directory.names();
  } catch (const fs::filesystem_error&) {
    return;  // the next clean-up tries again
  }
  for (const fs::path& name : names) {
    if (utf8_text(name).starts_with(kTemporaryPrefix)) remove_unless_locked(directory, name);
  }
}

fs::path part_of_kind(const fs::path& parent, const char* name, os::EntryKind kind) {
  std::error_code error;
  const auto held = os::Directory::open(parent, error);
  if (!held) throw fs::filesystem_error("cannot open directory", parent, error);
  const os::EntryKind found = held->entry_kind(name);
  if (found != os::EntryKind::missing && found != kind) {
    // The name itself is moved: a link goes, never what it points at.
    const fs::path aside = std::string(name) + "-" + unique_stamp();
    if (!held->move_into(name, own_part(*held, "damaged", true), aside, error))
      throw fs::filesystem_error("rename", parent / name, parent / "damaged" / aside, error);
  }
  if (kind == os::EntryKind::directory) own_part(*held, name, true);
  return parent / name;
}

std::optional<std::string> read_file(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) return std::nullopt;
  try {
    std::string content;
    char block[4096];
    while (stream.read(block, sizeof block) || stream.gcount() > 0)
      content.append(block, static_cast<std::size_t>(stream.gcount()));
    if (stream.bad()) return std::nullopt;
    return content;
  } catch (const std::ios_base::failure&) {
    return std::nullopt;  // the stream buffer throws when reading fails (a directory, say)
  }
}
}  // namespace zarn
