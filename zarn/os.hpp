// What zarn needs from the operating system, one implementation file per system.
// Texts crossing this boundary (arguments, environment values) are UTF-8.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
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

// Makes a write to a pipe whose reader has gone fail with an error instead of ending the
// process, so that the writer can still put back what it could not hand out.
void report_broken_pipes_as_errors();

// The device that reads as empty and swallows writes.
const char* null_device();

// This process, and the process that started it: a perch lives as long as the session
// process that set it up, not the short-lived zarn run.
std::uint64_t current_process_id();
std::uint64_t parent_process_id();
bool process_alive(std::uint64_t pid);

// What reading a file that others may have put in place found.
struct FileRead {
  enum class Outcome { read, missing, not_regular, too_large, failed };
  Outcome outcome = Outcome::failed;
  std::string content;    // when read
  std::error_code error;  // when failed
};

// Reads the regular file `file` of at most `limit` bytes. Never follows a link (a link is
// not_regular), never blocks on a FIFO or device (not_regular), never reads more than
// `limit` + 1 bytes (too_large). On Windows a file that another process holds open for a
// moment (a poller renaming it) is read again for up to 2 s.
FileRead read_regular_file(const std::filesystem::path& file, std::size_t limit);

// When the process `pid` started, in a unit of the system's own, or nothing when it has
// ended or the system cannot tell. With the process id it names one process: an id that
// the system gives again to a later process comes with another start time.
std::optional<std::uint64_t> process_start_time(std::uint64_t pid);

// Whether standard output is a terminal.
bool output_is_terminal();

// The path of this process's executable file; empty when the system cannot tell.
std::filesystem::path executable_path();

// Starts a copy of this executable without arguments, with the standard handles
// inherited and one environment variable set, and does not wait for it.
void start_detached_copy(const char* variable, const char* value);

// Starts a copy of this executable without arguments and with one environment variable
// set, as a daemon starts: with its standard handles on the null device and out of the
// caller's reach. On POSIX after a double fork (nobody waits for it) in a session of its
// own; on Windows detached, and out of the caller's job where the job allows that.
void start_daemon_copy(const char* variable, const char* value);

// Starts `sleep 90` as a daemon (double fork, a session of its own, standard handles on the
// null device) with an empty environment and `directory` as its working directory.
// POSIX only; on Windows it does nothing.
void start_bare_daemon_in(const std::filesystem::path& directory);

// Sends the caller's parent each signal a tool might send a perch's owner: SIGUSR1,
// SIGUSR2, SIGALRM, SIGQUIT, SIGPIPE and SIGTERM twice. On Windows it does nothing.
void signal_parent();

// Sends a termination signal to every process of the caller's process group but the
// caller itself. Windows has no process groups to signal: there it does nothing.
void signal_own_group();

// Whether descriptor `number` is open in this process (POSIX; never on Windows, whose
// processes inherit handles, not numbered descriptors).
bool holds_descriptor(int number);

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
