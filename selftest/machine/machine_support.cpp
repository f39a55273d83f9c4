#include "machine_support.hpp"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/dirs.hpp"

namespace machine {

namespace fs = std::filesystem;

fs::path fresh_temp_directory() {
  platform::Result<fs::path> made =
      platform::make_private_directory(platform::temp_directory(), "machine-");
  if (!made) throw std::system_error(made.error());
  return std::move(made).value();
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    // The thread sanitizer's runtime makes this file in $TMPDIR as each instrumented
    // program starts and unlinks it at once; a tool killed in between leaves it.
    if (entry.path().filename().string().starts_with(kSanitizerScratchPrefix)) continue;
    found.push_back(entry.path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

namespace {

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::vector<std::string> processes_started_under(const fs::path& tmp) {
  const std::string wanted = "TMPDIR=" + tmp.string();
  std::vector<std::string> found;
  std::error_code error;
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string pid = it->path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string command = read_all(it->path() / "cmdline");
    std::replace(command.begin(), command.end(), '\0', ' ');
    // One that cleared its environment may still work there.
    bool works_there = false;
    for (const char* link : {"cwd", "root"}) {
      std::error_code unreadable;  // a zombie's, or another user's
      const std::string text = fs::read_symlink(it->path() / link, unreadable).string();
      works_there |= text == tmp.string() || text.starts_with(tmp.string() + "/");
    }
    if (works_there) {
      found.push_back(pid + ": " + command);
      continue;
    }
    // A zombie has no environment left to read: it has ended, only not been reaped.
    const std::string environment = read_all(it->path() / "environ");
    std::size_t start = 0;
    while (start < environment.size()) {
      const std::size_t end_of_entry = std::min(environment.find('\0', start), environment.size());
      if (environment.compare(start, end_of_entry - start, wanted) == 0) {
        found.push_back(pid + ": " + command);
        break;
      }
      start = end_of_entry + 1;
    }
  }
  return found;
}

}  // namespace machine
