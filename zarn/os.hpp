// What zarn needs from the operating system, one implementation file per system (and the
// directory watch in a file of its own on POSIX systems). Texts crossing this boundary
// (arguments, environment values) are UTF-8. Failures follow the rule of errors.hpp: what a
// look finds is its value (EntryKind, FileRead's outcome, FileLock's state, an optional
// with the reason beside it), and a failure no value describes throws filesystem_error.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace zarn::os {

// The command-line arguments after the program name.
std::vector<std::string> arguments(int argc, char** argv);

// The value of an environment variable; nothing when it is unset or empty.
std::optional<std::string> get_env(const char* name);

// The caller's home directory from the environment (HOME or USERPROFILE, the system's
// own variable first), or nothing.
std::optional<std::filesystem::path> home_directory();

// Switches the standard streams to bytes, so that message bodies pass unchanged. A standard
// stream that was closed gets a descriptor that fails every use of it, so that no file zarn
// opens later takes its place and receives what was meant for the stream.
void prepare_standard_streams();

// Makes a write to a pipe whose reader has gone, or past the file size limit, fail with an
// error instead of ending the process: a command that stored a message must still exit 0,
// a poller must put back what it could not hand out, and a writer must remove its
// temporary file.
void report_failed_writes_as_errors();

// The device that reads as empty and swallows writes.
const char* null_device();

// This process, and the process that started it: a perch lives as long as the session
// process that set it up, not the short-lived zarn run.
std::uint64_t current_process_id();
std::uint64_t parent_process_id();
bool process_alive(std::uint64_t pid);

// What reading a file that others may have put in place found.
struct FileRead {
  enum class Outcome { read, missing, not_regular, too_large, forbidden, failed };
  Outcome outcome = Outcome::failed;
  std::string content;    // when read
  std::error_code error;  // when failed
};

// What has the name `path`, the name itself looked at: a link (on Windows any reparse point)
// is `other` whatever it points at, as are FIFOs, devices and sockets. Only the system's
// answer that nothing has the name is `missing`; a look the system does not answer (an I/O
// error, no permission to look) throws filesystem_error naming the path and why, so that
// it is never taken for an entry of the wrong kind.
enum class EntryKind { missing, directory, regular, other };
EntryKind entry_kind(const std::filesystem::path& path);

// Reads the regular file `file` of at most `limit` bytes, or only its first `head` bytes
// (the size is judged all the same). Never follows a link (a link is not_regular), never
// blocks on a FIFO or device (not_regular), never reads more than `limit` + 1 bytes
// (too_large). A file zarn may not open is forbidden. A failure that may pass (an I/O error, no
// descriptor left, a failed status call) is `failed`, never one of the outcomes that say the file
// is no message. On Windows a file that another process holds open for a moment (a poller renaming
// it) is read again for up to 2 s.
FileRead read_regular_file(const std::filesystem::path& file, std::size_t limit,
                           std::size_t head = static_cast<std::size_t>(-1));

class FileLock;

// A directory held open, whose entries are reached through it by name: a directory swapped
// for a link (or any of its parents renamed) after it was opened is never followed. On POSIX
// each entry is reached relative to the open descriptor; on Windows the directory is held
// open without delete sharing, so that it can be neither renamed nor removed while it is held.
class Directory {
 public:
  // Opens `path`, which must be a directory itself, not a link (on Windows no reparse point):
  // nothing when it cannot be opened, and why in `error` (not_a_directory when something
  // else has its place).
  static std::optional<Directory> open(const std::filesystem::path& path, std::error_code& error);
  static std::optional<Directory> open(const std::filesystem::path& path) {
    std::error_code ignored;
    return open(path, ignored);
  }
  // Opens this directory's entry `name` the same way.
  std::optional<Directory> open_child(const std::filesystem::path& name,
                                      std::error_code& error) const;
  std::optional<Directory> open_child(const std::filesystem::path& name) const {
    std::error_code ignored;
    return open_child(name, ignored);
  }

  Directory(Directory&& other) noexcept;
  Directory& operator=(Directory&& other) noexcept;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory();

  // The path it was opened by, for messages.
  const std::filesystem::path& path() const { return path_; }
  // The names of its entries. Throws filesystem_error naming the directory.
  std::vector<std::filesystem::path> names() const;
  // How many of its entries have a name (as UTF-8) that `counted` picks, holding one name at
  // a time: a directory of many entries is counted in a constant amount of memory. Throws
  // filesystem_error naming the directory.
  std::size_t count_names(bool (*counted)(std::string_view name)) const;
  // Whether this process may add, rename and remove its entries: no error, or why not (no
  // permission, a read-only file system).
  std::error_code write_access() const;
  // Removes the entry `name` (a file, a link itself but never what it points at, an empty
  // directory); answers whether it went, and why not in `error`.
  bool remove(const std::filesystem::path& name, std::error_code& error) const;
  bool remove(const std::filesystem::path& name) const {
    std::error_code ignored;
    return remove(name, ignored);
  }
  // Removes its entry `name` and, when it is a directory, everything under it: a link (on
  // Windows any reparse point) is removed itself, never followed, and a mount point (another
  // file system, or on Linux a bind mount) is never entered, so that it and the directories
  // above it stay. Answers whether `name` went.
  bool remove_tree(const std::filesystem::path& name) const;
  // Renames its entry `from` to `to`, both in this directory; answers whether it did, and why
  // not in `error`.
  bool rename(const std::filesystem::path& from, const std::filesystem::path& to,
              std::error_code& error) const;
  // Moves its entry `from` to `to` in the held directory `into` (on the same file system).
  bool move_into(const std::filesystem::path& from, const Directory& into,
                 const std::filesystem::path& to, std::error_code& error) const;
  // Reads its entry `name` as read_regular_file reads a file.
  FileRead read_regular(const std::filesystem::path& name, std::size_t limit,
                        std::size_t head = static_cast<std::size_t>(-1)) const;
  // Makes its entry `name` an empty regular file: a regular file there stays as it is, and
  // anything else in its place (a link, a special file) is removed, never followed. Throws
  // filesystem_error naming the entry.
  void make_empty_file(const std::filesystem::path& name) const;
  // What its entry `name` is, the name itself looked at, as entry_kind tells.
  EntryKind entry_kind(const std::filesystem::path& name) const;
  // Creates the directory `name` in it; answers whether it did, and why not in `error`.
  bool make_directory(const std::filesystem::path& name, std::error_code& error) const;
  // Creates its entry `name`, which must not exist, and locks it, as FileLock::create does.
  FileLock create_locked(const std::filesystem::path& name) const;
  // Locks its existing entry `name` as FileLock::try_existing does (a link is unusable).
  FileLock lock_existing(const std::filesystem::path& name) const;
  // Whether its entry `name` still is the file `lock` holds, as FileLock::guards tells.
  bool guarded(const FileLock& lock, const std::filesystem::path& name) const;

 private:
  // POSIX: the directory stream; Windows: the directory's handle.
  Directory(void* handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}

  void* handle_ = nullptr;
  std::filesystem::path path_;
};

// An exclusive lock on a file, which the system releases when its holder ends however it
// ends: what tells a live poller or writer from one that was killed, whatever process id it
// had or namespace it ran in.
class FileLock {
 public:
  // unusable: no file a lock can hold (a link, a special file, one zarn may not open).
  enum class State { held, busy, missing, unusable, failed };

  // Creates `file`, which must not exist, and locks it.
  static FileLock create(const std::filesystem::path& file);
  // Locks the existing `file` without waiting: busy when another process holds it.
  static FileLock try_existing(const std::filesystem::path& file);

  FileLock() = default;  // holds nothing
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  State state() const { return state_; }
  // Why the lock could not be taken (failed, busy or missing).
  std::error_code error() const { return error_; }
  // Whether `file` still names the locked file: a lock taken on a file that was removed or
  // renamed meanwhile guards nothing.
  bool guards(const std::filesystem::path& file) const;
  // Reads the locked file (a lock that is held) from its start as read_regular_file reads a
  // file, through the descriptor that holds the lock: the very file the lock holds, with no
  // descriptor more.
  FileRead read(std::size_t limit, std::size_t head = static_cast<std::size_t>(-1)) const;
  // Writes `bytes` into the locked file (one made by create). Throws std::system_error.
  void write(std::string_view bytes);
  // Releases the lock and closes the file; the file stays.
  void release();

 private:
  friend class Directory;
  FileLock(std::intptr_t handle, State state, std::error_code error)
      : handle_(handle), state_(state), error_(error) {}
  // POSIX: create, try_existing and guards with `file` taken relative to the directory open
  // as `at` (AT_FDCWD: as it is).
  static FileLock create_at(int at, const std::filesystem::path& file);
  static FileLock try_existing_at(int at, const std::filesystem::path& file);
  bool guards_at(int at, const std::filesystem::path& file) const;

  std::intptr_t handle_ = -1;
  State state_ = State::missing;
  std::error_code error_;
};

// Whether standard output is a terminal.
bool output_is_terminal();

// Watches one directory for entries being added. Created before the caller looks at the
// directory, so that nothing added after that look can be missed.
class DirectoryWatch {
 public:
  enum class Event { changed, timed_out, gone };

  explicit DirectoryWatch(const std::filesystem::path& directory);
  ~DirectoryWatch();
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;

  // Blocks until an entry is added, the directory is removed, or `timeout` passes.
  Event wait(std::chrono::milliseconds timeout);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zarn::os
