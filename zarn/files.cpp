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

namespace {

// Streams report no cause, but the system calls under them leave it in errno: it is taken
// right after the step that failed, so that the message says why ("File name too long").
[[noreturn]] void fail_to_write(const fs::path& file) {
  const int cause = errno != 0 ? errno : EIO;
  throw fs::filesystem_error("cannot write file", file,
                             std::error_code(cause, std::generic_category()));
}

void write_file(const fs::path& file, std::string_view bytes) {
  errno = 0;
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  if (!stream) fail_to_write(file);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!stream) fail_to_write(file);
  stream.close();
  if (!stream) fail_to_write(file);
}

}  // namespace

void write_atomically(const fs::path& target, std::string_view bytes) {
  const fs::path temporary = target.parent_path() / (".tmp-" + unique_stamp());
  try {
    write_file(temporary, bytes);
    fs::rename(temporary, target);
  } catch (...) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw;
  }
}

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
  throw fs::filesystem_error(
      kind == os::EntryKind::missing
          ? "the perch lacks this directory"
          : "a link, a file or a special file is where a directory of the "
            "perch belongs; it is not followed",
      directory,
      std::make_error_code(kind == os::EntryKind::missing ? std::errc::no_such_file_or_directory
                                                          : std::errc::not_a_directory));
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

void write_empty_file(const fs::path& file) {
  write_file(file, {});
}

}  // namespace zarn
