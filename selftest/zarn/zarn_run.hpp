// Runs of a built zarn (or its test double) as a child process, each in a fresh home.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"

namespace zarn_test {

namespace fs = std::filesystem;

// The pause that lets a started poller reach its wait; it needs microseconds, the rest is
// margin for a loaded machine.
inline constexpr std::chrono::milliseconds kSettle{500};

// A fresh home for one test, as an agent host leaves it: .claude/LIVE_AGENT_IDS.json
// names no id. Removed with everything in it at the end.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const fs::path& path() const { return path_; }
  // The directory of perch `id` (UTF-8 on every system).
  fs::path perch(std::string_view id) const {
    return path_ / ".qmr" / "zarnery" / std::u8string(id.begin(), id.end());
  }

  // Writes a file under the home, creating its directories.
  void write(const fs::path& relative, std::string_view content) const;
  // Writes a perch directly, as zarn would leave it after setup.
  void write_perch(std::string_view id, std::uint64_t pid, std::string_view state = "listener",
                   std::string_view session_id = "test-session") const;
  // The message files waiting in a perch's inbox (claimed ones included).
  std::size_t inbox_entries(std::string_view id) const;
  // The names in a directory under the home, sorted; none when it does not exist.
  std::vector<std::string> names_in(const fs::path& relative) const;
  // Gives the home and everything in it to the user that as_unprivileged_user() runs as,
  // when the test runs as root (where permissions would not hold otherwise).
  void hand_to_unprivileged_user() const;

 private:
  fs::path path_;
};

struct Result {
  int code = 0;
  std::string out;
  std::string err;
};

// The built programs: zarn and its test double.
std::filesystem::path zarn_program();
std::filesystem::path double_program();

// One run, built up by chained calls. HOME, USERPROFILE and QMR_HOME point into the home;
// ZARN_SESSION_ID and ZARN_DOUBLE_FAULT are removed unless set here.
class Zarn {
 public:
  Zarn(const TempHome& home, std::vector<std::string> arguments);

  Zarn& input(std::string bytes);
  Zarn& env(std::string name, std::optional<std::string> value);
  Zarn& double_with(std::string faults);  // runs zarn_double with these faults
  // Runs the program through /bin/sh with its standard output redirected as `redirection`
  // says (e.g. ">/dev/full", ">&-"). Not on Windows, which has no such shell.
  Zarn& redirect_output(std::string redirection);
  // Runs the program through /bin/sh after these shell commands (e.g. "ulimit -f 0"). Not
  // on Windows.
  Zarn& before_exec(std::string commands);
  // Runs the program as user "nobody" when the test runs as root, so that file permissions
  // hold. Not on Windows.
  Zarn& as_unprivileged_user();
  // Runs the program with a pseudo-terminal as its standard output (through script(1)),
  // which turns its line feeds into CR LF. Not on Windows.
  Zarn& in_terminal();

  // Runs to completion; throws when the run cannot start or outlasts `limit`.
  Result run(std::chrono::seconds limit = std::chrono::seconds(30)) const;
  // Starts the run in the background.
  platform::Child start() const;

 private:
  std::string program_;
  std::vector<std::string> arguments_;
  std::vector<platform::EnvChange> environment_;
  std::optional<std::string> input_;
  std::optional<std::string> redirection_;
  std::string before_exec_;
  bool unprivileged_ = false;
  bool in_terminal_ = false;
};

// Collects a background run: its output and exit code. Throws when it outlasts `limit`.
// Output is read for at most `drain` after the process has ended, since a process it
// left behind may hold the pipes open.
Result finish(platform::Child& child, std::chrono::seconds limit = std::chrono::seconds(30),
              std::chrono::milliseconds drain = std::chrono::milliseconds(5000));

// What a --once poll of the perch hands out: its standard output, for stored messages
// end such a poll at once.
std::string poll_once(const TempHome& home, const std::string& id);

// Waits until `path` exists; false after `limit`.
bool wait_for_file(const fs::path& path, std::chrono::seconds limit = std::chrono::seconds(10));

// Whether the test runs as root, for which file permissions do not hold.
bool running_as_root();

// A process id that no running process has: that of a child that has ended.
std::uint64_t ended_process_id();

std::size_t count(std::string_view text, std::string_view token);

}  // namespace zarn_test
