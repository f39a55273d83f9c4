// Child processes and their pipes.
//
// Every descriptor and handle this layer creates (pipe ends, process descriptors, jobs)
// is close-on-exec (non-inheritable), and only the child's own three ends reach the
// child, so runs started at once on different threads never hold each other's pipes
// open. Writing into a pipe whose reader has gone fails with an error: from the first
// spawn on, the process ignores broken-pipe signals.
//
// Each child runs with everything it starts in a group of its own (on POSIX a session,
// and so a process group, of its own without a controlling terminal; a job on Windows): a
// signal it sends to its own group never reaches this process, a terminal this process
// was started from is not its terminal, and ending the child ends all of it. It starts
// with every signal at its default action and none blocked. Every group lives in one registry of
// the process until its Child is destroyed, so end_all_children() can reach it from anywhere.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/result.hpp"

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
  // Reads at most `size` bytes, blocking until some arrive: their number, 0 at the end of
  // the stream (a value, never an error).
  Result<std::size_t> read(char* buffer, std::size_t size);
  // Writes all bytes, blocking; a reader that has gone gives an error, never a signal.
  Result<void> write_all(std::string_view bytes);

 private:
  std::intptr_t native_ = -1;
};

// How a process ended: its exit code as a signed 32-bit value, or -1 when the platform
// reports none (ended by a signal).
struct ExitStatus {
  std::int32_t code = 0;
  std::int32_t signal = 0;  // the signal that ended the child (POSIX); 0 when it exited
};

namespace detail {
struct ChildState;  // per operating system
struct ChildStateDeleter {
  // Ends the child's whole group, collects the child and leaves the registry.
  void operator()(ChildState* state) const noexcept;
};
using OwnedChildState = std::unique_ptr<ChildState, ChildStateDeleter>;
}  // namespace detail

// A Child that was moved from holds no process and may only be destroyed or assigned to:
// a call that needs the process (id, try_wait, wait, kill, communicate) stops this process
// with a message that names the mistake, not a crash somewhere beneath.
class Child {
 public:
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Ends whatever of the child's group still runs (a run that was waited for has
  // ended; what it left behind has not), collects it and closes the suite's handles.
  // Blocks only as long as the system takes to end processes killed outright.
  ~Child();

  // Starts the program with stdout and stderr on new pipes and stdin on a new pipe or
  // inherited; the system's error when it cannot be started.
  static Result<Child> spawn(const SpawnRequest& request);

  Pipe& stdin_pipe() { return stdin_; }
  Pipe& stdout_pipe() { return stdout_; }
  Pipe& stderr_pipe() { return stderr_; }
  std::uint32_t id() const;

  // Looks without waiting: the status once the process has ended, nothing while it runs
  // (or is stopped).
  Result<std::optional<ExitStatus>> try_wait();
  // Blocks until the process has ended. Bound it with communicate's deadline first.
  Result<ExitStatus> wait();
  // Ends the process and everything in its group at once (on Windows with exit code 1).
  Result<void> kill();

  struct Output {
    std::string out;
    std::string err;
    std::uint64_t out_left_out = 0;  // bytes read past the bound and not kept
    std::uint64_t err_left_out = 0;
    bool timed_out = false;      // the process was still running at the deadline
    std::error_code wait_error;  // looking at the process failed; it may still run
  };
  // Feeds `input` (when given) to stdin and then closes it, and reads stdout and stderr
  // to their ends, all at once so that no pipe can fill and stall the child; then waits
  // for the process to end. Everything stops at `deadline` (the process is then left
  // running), and once the process has ended reading goes on for at most
  // `drain_after_exit`: a process it left behind may hold the pipes open for ever.
  // Everything stops too, with `wait_error`, when a look at the process fails.
  // Write errors (the child closed its input) are ignored; read errors end that stream.
  // Of each output stream the first `keep_at_most` bytes are kept (all by default); once
  // one has passed it, the process and its group are ended, and what still comes is read
  // and only counted.
  Output communicate(std::optional<std::string_view> input,
                     std::chrono::steady_clock::time_point deadline,
                     std::chrono::milliseconds drain_after_exit,
                     std::size_t keep_at_most = std::numeric_limits<std::size_t>::max());

 private:
  explicit Child(detail::OwnedChildState state, Pipe in, Pipe out, Pipe err);
  // The process's state; stops the process when this Child was moved from.
  detail::ChildState& state() const;
  detail::OwnedChildState state_;
  Pipe stdin_, stdout_, stderr_;
};

// Ends every child process this process has started and not yet reaped, each together
// with everything it started (its process group; on Windows its job). Safe to call from
// any thread, at any time, any number of times; never blocks for long.
void end_all_children() noexcept;

}  // namespace platform
