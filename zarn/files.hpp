// File operations that other zarn processes may race with.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zarn/os.hpp"

namespace zarn {

// A path as UTF-8 text, for messages.
std::string utf8_text(const std::filesystem::path& path);
// A path from UTF-8 text.
std::filesystem::path utf8_path(std::string_view text);

// A name no other zarn process uses, sorting after every name made earlier on this
// machine (as far as the system clock allows): nanoseconds, process id, counter.
std::string unique_stamp();

// Writes `bytes` to a temporary file in `directory`, locked while it is written, then
// renames it to `name` there, so that a reader sees the whole content or nothing. Both
// steps go through the held directory: one swapped for a link meanwhile is never followed.
void write_atomically(const os::Directory& directory, const std::filesystem::path& name,
                      std::string_view bytes);
// The same in the directory of `target`, held open from its path (never through a link
// in its place) for as long as the write takes.
void write_atomically(const std::filesystem::path& target, std::string_view bytes);

// Whether `directory` is a directory itself, not a link to one (nor, on Windows, any other
// reparse point).
bool is_own_directory(const std::filesystem::path& directory);

// Makes sure that `directory` is a directory itself: creates it when it is missing and
// `create` says so (never its parent), and throws filesystem_error naming it when a link, a
// file or a special file has its place, so that nothing is ever written or removed through
// a link.
void require_own_directory(const std::filesystem::path& directory, bool create);

// The directory `parent`/`name` as require_own_directory makes sure of it, held open and
// reached through `parent`: a link swapped in after the check is refused, never followed.
os::Directory open_own_directory(const std::filesystem::path& parent, const char* name,
                                 bool create);

// Removes the entry `name` of `directory` unless a live process holds its lock (a writer
// writing it); answers whether it went.
bool remove_unless_locked(const os::Directory& directory, const std::filesystem::path& name);

// Removes the temporary files that killed writers left in the held `directory`; those of
// live writers stay.
void remove_debris(const os::Directory& directory);

// Makes sure `parent`/`name` is of `kind` (directory or regular) where it exists: one of
// another kind (a file where a directory belongs, a link) is moved to `parent`/damaged/,
// kept for a human. A directory
// part is then created; a file part is left to its writer. Never creates `parent`. Looked
// at, moved and made relative to `parent` held open: a perch swapped for a link is refused.
std::filesystem::path part_of_kind(const std::filesystem::path& parent, const char* name,
                                   os::EntryKind kind);

// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& file);

}  // namespace zarn
