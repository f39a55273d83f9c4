// File operations that other zarn processes may race with.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zarn {

// A path as UTF-8 text, for messages.
std::string utf8_text(const std::filesystem::path& path);
// A path from UTF-8 text.
std::filesystem::path utf8_path(std::string_view text);

// A name no other zarn process uses, sorting after every name made earlier on this
// machine (as far as the system clock allows): nanoseconds, process id, counter.
std::string unique_stamp();

// Writes `bytes` to a temporary file beside `target`, then renames it into place, so
// that a reader sees the whole content or nothing.
void write_atomically(const std::filesystem::path& target, std::string_view bytes);

// Whether `directory` is a directory itself, not a link to one (nor, on Windows, any other
// reparse point).
bool is_own_directory(const std::filesystem::path& directory);

// Makes sure that `directory` is a directory itself: creates it when it is missing and
// `create` says so (never its parent), and throws filesystem_error naming it when a link, a
// file or a special file has its place, so that nothing is ever written or removed through
// a link.
void require_own_directory(const std::filesystem::path& directory, bool create);

// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& file);

// Creates an empty file (truncating one that exists).
void write_empty_file(const std::filesystem::path& file);

}  // namespace zarn
