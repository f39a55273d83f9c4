#include "driver/sandbox_home.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "driver/checks.hpp"
#include "driver/position.hpp"
#include "driver/tool_path.hpp"
#include "platform/dirs.hpp"
#include "platform/thread.hpp"
#include "text/json_escaped.hpp"

namespace driver {

using text::json_escaped;

SandboxHome::~SandboxHome() {
  if (!path_.empty()) platform::remove_owned_directory(path_);
}

platform::Result<void> make_directories(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return error;
  return {};
}

platform::Result<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
  errno = 0;  // the stream keeps no error of its own; the failed system call leaves errno
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (file) file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (file) file.close();
  if (!file) return std::make_error_code(errno != 0 ? std::errc(errno) : std::errc::io_error);
  return {};
}

std::string settings_text(std::string_view tool_path) {
  std::string p(tool_path);
  std::replace(p.begin(), p.end(), '\\', '/');
  const std::string zarn = json_escaped(p);
  return "{\"env\":{\"ZARN\":\"" + zarn + "\",\"LIVE\":\"" + zarn + " live\"},\"hooks\":{}}";
}

SandboxHome make_sandbox_home() {
  platform::Result<std::filesystem::path> dir =
      platform::make_owned_directory(platform::temp_directory(), "zarn-home-");
  if (!dir) fail_unexpected(dir.error(), at(19, 35));
  // Owned from here on: a failure below removes the directory as it leaves.
  SandboxHome home(std::move(dir).value());
  const std::filesystem::path claude = home.path() / ".claude";
  fixture_step(make_directories(claude), at(21, 37));
  fixture_step(write_file(claude / "settings.json", settings_text(kZarnExePath)), at(30, 60));
  fixture_step(write_file(claude / "LIVE_AGENT_IDS.json", "{\"ids\":[],\"last_used\":\"\"}"),
               at(37, 6));
  return home;
}

void write_perch_fixture(const std::filesystem::path& home, std::string_view id) {
  const std::filesystem::path perch = home / ".qmr/zarnery" / id;
  fixture_step(make_directories(perch / "inbox"), at(88, 45));
  fixture_step(write_file(perch / "ready", ""), at(89, 40));
  const std::string info = "{\"zarn_id\":\"" + json_escaped(id) +
                           "\",\"pid\":" + std::to_string(platform::current_process_id()) +
                           ",\"mode\":\"listen\",\"started\":\"2026-01-01T00:00:00Z\","
                           "\"session_id\":\"test-session\",\"state\":\"listener\"}";
  fixture_step(write_file(perch / "info.json", info), at(95, 46));
}

}  // namespace driver
