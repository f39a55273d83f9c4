/*
 * Makes, fills and gives up the directory a scenario uses as its home. new_home creates it and the
 * tree and file helpers fill it; the destructor only registers a callback, because whether to
 * remove or keep the directory depends on how the case ends.
 */
#include "driver/sandbox_home.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "driver/tool_path.hpp"
#include "harness/run/capture.hpp"
#include "harness/run/case_context.hpp"
#include "harness/run/kept_directories.hpp"
#include "platform/dirs.hpp"
#include "platform/thread.hpp"
#include "text/json_escaped.hpp"

namespace driver {

using text::json_escaped;

SandboxHome::~SandboxHome() {
  // A moved-from home has an empty path, so one directory is registered once, by its last holder.
  if (path_.empty()) return;
  suite::at_case_end([path = std::move(path_)](const suite::CaseEnd& end) {
    if (end.failed && end.evidence.keep_directories) {
      suite::keep_directory(path, "kept the sandbox home of " + suite::current_thread_name());
      return;
    }
    platform::remove_owned_directory(path);
  });
}

Checked<void> make_directory_tree(const std::filesystem::path& path) {
  std::error_code error;
  // A directory that already exists is no error here.
  std::filesystem::create_directories(path, error);
  if (error) return error;
  return {};
}

Checked<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
  errno = 0;  // the stream keeps no error of its own; the failed system call leaves errno
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (file) file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes buffered bytes, so a write that fails late still shows in the check below.
  if (file) file.close();
  if (!file) return std::make_error_code(errno != 0 ? std::errc(errno) : std::errc::io_error);
  return {};
}

std::string settings_text(std::string_view tool_path) {
  std::string p(tool_path);
  // Done before escaping: C:\a\zarn becomes C:/a/zarn, with no backslash left to double.
  std::replace(p.begin(), p.end(), '\\', '/');
  const std::string zarn = json_escaped(p);
  return "{\"env\":{\"ZARN\":\"" + zarn + "\",\"LIVE\":\"" + zarn + " live\"},\"hooks\":{}}";
}

Checked<SandboxHome> new_home() {
  platform::Result<std::filesystem::path> dir =
      platform::make_owned_directory(platform::temp_directory(), "zarn-home-");
  if (!dir) return dir.error();
  return SandboxHome(std::move(dir).value());
}

std::string perch_info(std::string_view id) {
  // Only the id needs escaping; the rest is fixed text and digits.
  return "{\"zarn_id\":\"" + json_escaped(id) +
         "\",\"pid\":" + std::to_string(platform::current_process_id()) +
         ",\"mode\":\"listen\",\"started\":\"2026-01-01T00:00:00Z\","
         "\"session_id\":\"test-session\",\"state\":\"listener\"}";
}

}  // namespace driver
