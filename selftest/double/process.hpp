// What the test double does with processes that zarn never does: copies of itself left
// behind, signals to its own process group, a look at the descriptors it inherited.
#pragma once

#include <filesystem>

namespace zarn_double {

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

// Runs the shell commands in the environment variable `variable` (/bin/sh -c) with
// SUITE_PID set to the caller's parent, and waits for them; a hostile tool of the
// machine tests. On Windows it does nothing.
void run_script(const char* variable);

// Sends a termination signal to every process of the caller's process group but the
// caller itself. Windows has no process groups to signal: there it does nothing.
void signal_own_group();

// Whether descriptor `number` is open in this process (POSIX; never on Windows, whose
// processes inherit handles, not numbered descriptors).
bool holds_descriptor(int number);

}  // namespace zarn_double
