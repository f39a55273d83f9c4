// Child processes and their pipes.
//
// Every pipe end this layer creates is close-on-exec (non-inheritable), and only the
// child's own three ends reach the child, so runs started at once on different threads
// never hold each other's pipes open. Writing into a pipe whose reader has gone fails
// with an error: from the first spawn on, the process ignores broken-pipe signals.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

// One change to the inherited environment: set `name` to `value`, or remove it when
// `value` is empty. Names compare as the operating system does (case-insensitively
// on Windows).
struct EnvChange {
  std::string name;
  std::optional<std::string> value;
};

struct SpawnRequest {
  std::string program;                 // absolute path, started as is, never searched for
  std::vector<std::string> arguments;  // after the program; each reaches the child unchanged
  std::vector<EnvChange> environment;  // applied in order to the parent's environment
  bool inherit_stdin = false;          // false: a new pipe; true: the parent's own input
};

// The suite's end of one pipe. Moving transfers ownership; destruction closes it.
class Pipe {
 public:
  Pipe() = default;
  explicit Pipe(std::intptr_t native) : native_(native) {}
  Pipe(Pipe&& other) noexcept;
  Pipe& operator=(Pipe&& other) noexcept;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe();

  bool is_open() const { return native_ != -1; }
  std::intptr_t native() const { return native_; }
  void close();
  // Reads at most `size` bytes, blocking until some arrive; 0 means end of stream.
  std::size_t read(char* buffer, std::size_t size, std::error_code& error);
  // Writes all bytes, blocking; a reader that has gone gives an error, never a signal.
  void write_all(std::string_view bytes, std::error_code& error);

 private:
  std::intptr_t native_ = -1;
};

// How a process ended: its exit code as a signed 32-bit value, or -1 when the platform
// reports none (ended by a signal).
struct ExitStatus {
  std::int32_t code = 0;
};

class Child {
 public:
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Closes the suite's handles; the process itself is neither waited for nor ended.
  ~Child();

  // Starts the program with stdout and stderr on new pipes and stdin on a new pipe or
  // inherited. On failure `error` holds the system's error and the result is empty.
  static std::optional<Child> spawn(const SpawnRequest& request, std::error_code& error);

  Pipe& stdin_pipe() { return stdin_; }
  Pipe& stdout_pipe() { return stdout_; }
  Pipe& stderr_pipe() { return stderr_; }
  std::uint32_t id() const;

  // Looks without waiting: the status once the process has ended, nothing while it runs.
  std::optional<ExitStatus> try_wait(std::error_code& error);
  // Blocks until the process has ended.
  ExitStatus wait(std::error_code& error);
  // Asks the system to end the process at once (on Windows with exit code 1).
  void kill(std::error_code& error);

  struct Output {
    std::string out;
    std::string err;
    bool timed_out = false;  // the process was still running at the deadline
  };
  // Feeds `input` (when given) to stdin and then closes it, and reads stdout and stderr
  // to their ends, all at once so that no pipe can fill and stall the child. Reading
  // stops at `deadline` (the process is then left running), and once the process has
  // ended it goes on for at most `drain_after_exit`: a process it left behind may hold
  // the pipes open for ever. Write errors (the child closed its input) are ignored;
  // read errors end that stream.
  Output communicate(std::optional<std::string_view> input,
                     std::chrono::steady_clock::time_point deadline,
                     std::chrono::milliseconds drain_after_exit);

 private:
  struct State;
  explicit Child(std::unique_ptr<State> state, Pipe in, Pipe out, Pipe err);
  std::unique_ptr<State> state_;
  Pipe stdin_, stdout_, stderr_;
};

// The diagnostic rendering of a system error: its message text, number and kind, e.g.
// "No such file or directory (os error 2, kind: not found)".
std::string describe_error(const std::error_code& error);
// The plain rendering: the message text and " (os error N)".
std::string describe_error_plain(const std::error_code& error);

}  // namespace platform
