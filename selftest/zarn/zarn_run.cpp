/*
 * Runs zarn as a child process inside a throwaway home directory and gathers its exit code and
 * output for the tests. A Zarn collects arguments, environment and shell options through chained
 * setters, and nothing runs until start() turns them into a spawn request. run() starts the child,
 * feeds it the stored input and waits; a child from a bare start() gets no such input and is ended
 * with finish(). Both drain the pipes before they ask for the exit code, and both throw when the
 * time limit passes.
 */
#include "zarn_run.hpp"

#ifndef _WIN32
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif
#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/dirs.hpp"

namespace zarn_test {

namespace {

// The user and group id of "nobody", whom tests run as where root would ignore permissions.
[[maybe_unused]] constexpr unsigned kNobody = 65534;

#ifndef _WIN32
// A child that closes its input early must not end the test process.
const bool kBrokenPipesIgnored = (std::signal(SIGPIPE, SIG_IGN), true);
#endif

// The exit code of a child whose output has ended; a failed wait is the test's error.
int exit_code(platform::Child& child) {
  // Called only after communicate() has read the output: a child blocked on a full pipe would
  // never end, and this wait has no limit.
  const platform::Result<platform::ExitStatus> status = child.wait();
  if (!status) throw std::system_error(status.error(), "cannot wait for zarn");
  return status.value().code;
}

// Copies the UTF-8 bytes one by one, so the result does not depend on the narrow encoding of the
// platform.
std::string text(const fs::path& path) {
  const std::u8string bytes = path.u8string();
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TempHome::TempHome() {
  platform::Result<fs::path> made =
      platform::make_private_directory(platform::temp_directory(), "zarn-test-");
  if (!made) throw std::system_error(made.error(), "cannot create a temporary home");
  path_ = std::move(made).value();
  write(".claude/LIVE_AGENT_IDS.json", R"({"ids":[],"last_used":""})");
}

TempHome::~TempHome() {
  platform::remove_tree(path_);
}

void TempHome::write(const fs::path& relative, std::string_view content) const {
  const fs::path file = path_ / relative;
  fs::create_directories(file.parent_path());
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  stream.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Also catches a failed open, since writing to a stream that is not open sets its error state.
  if (!stream) throw std::runtime_error("cannot write " + text(file));
}

// Lays out a perch by hand, without running zarn, so a test can choose any pid and state. The
// strings enter the JSON as they stand, so pass only ones that need no escaping.
void TempHome::write_perch(std::string_view id, std::uint64_t pid, std::string_view state,
                           std::string_view session_id) const {
  // The id is UTF-8, as zarn takes it: a narrow path would mean the ANSI code page on Windows.
  const fs::path perch = fs::path(".qmr") / "zarnery" / std::u8string(id.begin(), id.end());
  fs::create_directories(path_ / perch / "inbox");
  write(perch / "ready", "");
  write(perch / "info.json",
        "{\"zarn_id\":\"" + std::string(id) + "\",\"pid\":" + std::to_string(pid) +
            ",\"mode\":\"listen\",\"started\":\"2026-01-01T00:00:00Z\","
            "\"session_id\":\"" +
            std::string(session_id) + "\",\"state\":\"" + std::string(state) + "\"}");
}

// Names that begin with a dot are not counted. A missing inbox throws instead of counting as 0.
std::size_t TempHome::inbox_entries(std::string_view id) const {
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(perch(id) / "inbox")) {
    if (entry.path().filename().u8string().front() != u8'.') ++entries;
  }
  return entries;
}

fs::path zarn_program() {
  return ZARN_EXE;
}

fs::path double_program() {
  return ZARN_DOUBLE_EXE;
}

Zarn::Zarn(const TempHome& home, std::vector<std::string> arguments)
    : program_(ZARN_EXE), arguments_(std::move(arguments)) {
  // All three home variables point into the temporary directory, so a run works on the test's
  // files and not on those of the user.
  environment_ = {{"HOME", text(home.path())},
                  {"USERPROFILE", text(home.path())},
                  {"QMR_HOME", text(home.path() / ".qmr")},
                  {"ZARN_SESSION_ID", std::nullopt},
                  {"ZARN_DOUBLE_FAULT", std::nullopt}};
}

Zarn& Zarn::input(std::string bytes) {
  input_ = std::move(bytes);
  return *this;
}

// Appends without replacing an earlier entry: after double_with, ZARN_DOUBLE_FAULT stands in the
// list twice, the set value last.
Zarn& Zarn::env(std::string name, std::optional<std::string> value) {
  environment_.push_back({std::move(name), std::move(value)});
  return *this;
}

Zarn& Zarn::double_with(std::string faults) {
  program_ = ZARN_DOUBLE_EXE;
  return env("ZARN_DOUBLE_FAULT", std::move(faults));
}

Zarn& Zarn::redirect_output(std::string redirection) {
  redirection_ = std::move(redirection);
  return *this;
}

// The commands run in the same shell ahead of the exec, so what they change, such as a umask or a
// limit, carries over to the program. A second call replaces the first.
Zarn& Zarn::before_exec(std::string commands) {
  before_exec_ = std::move(commands) + "; ";
  return *this;
}

Zarn& Zarn::as_unprivileged_user() {
  unprivileged_ = true;
  return *this;
}

Zarn& Zarn::in_terminal() {
  in_terminal_ = true;
  return *this;
}

platform::Child Zarn::start() const {
  platform::SpawnRequest request{.program = program_,
                                 .arguments = arguments_,
                                 .environment = environment_,
                                 .inherit_stdin = false};
  // A plain run is spawned directly; only these options need a shell, and with it a POSIX system.
  if (redirection_ || !before_exec_.empty() || unprivileged_ || in_terminal_) {
    // Only root can switch user, so for anyone else the prefix stays empty and the program runs as
    // the current user.
    const std::string user = unprivileged_ && running_as_root()
                                 ? "setpriv --reuid=" + std::to_string(kNobody) +
                                       " --regid=" + std::to_string(kNobody) + " --clear-groups "
                                 : "";
    // The program arrives as $0 and its arguments as "$@", so they need no quoting; with
    // ">/dev/full" the command reads: exec "$0" "$@" >/dev/full. The exec replaces the shell, so
    // the child's id, signals and exit code are those of the program itself.
    std::string command =
        before_exec_ + "exec " + user + "\"$0\" \"$@\" " + redirection_.value_or("");
    // printf repeats its format for each word, giving 'zarn' 'poll' 'box', so no word may hold a
    // single quote. The -e makes script return the exit code of its command.
    if (in_terminal_) {
      // script(1) runs its command through a shell of its own: the words go in quoted.
      command = before_exec_ + "exec script -qec \"$(printf \"'%s' \" " + user +
                "\"$0\" \"$@\")\" /dev/null " + redirection_.value_or("");
    }
    request.program = "/bin/sh";
    request.arguments = {"-c", command, program_};
    request.arguments.insert(request.arguments.end(), arguments_.begin(), arguments_.end());
  }
  platform::Result<platform::Child> child = platform::Child::spawn(request);
  if (!child) throw std::runtime_error("cannot start " + program_ + ": " + child.error().message());
  return std::move(child).value();
}

Result Zarn::run(std::chrono::seconds limit) const {
  platform::Child child = start();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto output = child.communicate(input_, deadline, std::chrono::milliseconds(5000));
  if (output.timed_out) {
    (void)child.kill();
    throw std::runtime_error("zarn run outlasted its time limit");
  }
  return Result{exit_code(child), std::move(output.out), std::move(output.err)};
}

// Sends no input. On a timeout the child is killed and reaped, and the exception carries the
// output so far, to show where it hung.
Result finish(platform::Child& child, std::chrono::seconds limit, std::chrono::milliseconds drain) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto output = child.communicate(std::nullopt, deadline, drain);
  if (output.timed_out) {
    (void)child.kill();
    (void)child.wait();
    throw std::runtime_error("background zarn run outlasted its time limit; stdout: " + output.out +
                             "; stderr: " + output.err);
  }
  return Result{exit_code(child), std::move(output.out), std::move(output.err)};
}

// Returns only standard output and drops the exit code. With nothing to hand out the poll keeps
// waiting, so finish() throws after 10 seconds.
std::string poll_once(const TempHome& home, const std::string& id) {
  platform::Child poller = Zarn(home, {"poll", id, "--once"}).start();
  return finish(poller, std::chrono::seconds(10)).out;
}

bool wait_for_file(const fs::path& path, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::error_code error;
  // The error_code overload gives false on failure instead of throwing, so a path that cannot be
  // looked up counts as not there yet.
  while (!fs::exists(path, error)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool running_as_root() {
#ifdef _WIN32
  return false;
#else
  return ::geteuid() == 0;
#endif
}

// Sorted because directory order is unspecified, which lets tests compare whole lists. A directory
// that cannot be opened gives an empty list.
std::vector<std::string> TempHome::names_in(const fs::path& relative) const {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(path_ / relative, error))
    names.push_back(text(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

// Call it after the files are written, since later ones would still belong to root. Does nothing
// unless the tests run as root.
void TempHome::hand_to_unprivileged_user() const {
#ifndef _WIN32
  if (!running_as_root()) return;
  const auto give = [](const fs::path& path) {
    if (::lchown(path.c_str(), kNobody, kNobody) != 0)
      throw std::system_error(errno, std::generic_category(), "lchown " + text(path));
  };
  // The recursive iterator does not yield its own starting directory, so that is handed over
  // separately.
  give(path_);
  for (const auto& entry : fs::recursive_directory_iterator(path_))
    give(entry.path());
#endif
}

// The child has been waited for by the time its id is returned, so the id no longer names that
// process, though the system may reuse it later.
std::uint64_t ended_process_id() {
  TempHome home;
  platform::Child child = Zarn(home, {"help"}).start();
  finish(child);
  return child.id();
}

std::size_t count(std::string_view text, std::string_view token) {
  std::size_t found = 0;
  // The search resumes one character on, so overlapping matches count: "aa" is found twice in
  // "aaa".
  for (auto at = text.find(token); at != std::string_view::npos; at = text.find(token, at + 1)) {
    ++found;
  }
  return found;
}

}  // namespace zarn_test
