// The processes a run's tools leave behind after leaving their group (a daemon that
// called setsid, a double fork): ending a group does not reach them, so they are found
// by the directory they name (in their environment, or as their working directory or
// root) and ended with it.
#pragma once

#include <filesystem>

namespace platform {

// From now on orphans among this process's descendants come back to it instead of going
// to the system's first process (Linux: a child subreaper), so that a daemon stays a
// descendant that end_descendants_naming() can find, and is collected once it ends.
// Elsewhere it changes nothing. Call once, before the first child starts.
void keep_descendants() noexcept;

// Ends every process descended from this one (on Linux) that names `directory`: a
// variable of its environment whose value is its path or a path below it, or a working
// directory or root there. Looks again until
// none is left alive (for at most 2 s: a process in an uninterruptible wait), and then
// collects every adopted orphan that has ended; a child started as a platform::Child is
// left to its owner. What cannot be found: a process that replaced its environment and
// works elsewhere, and one that may not be looked at (another user's, unless this process is
// privileged). On Windows it does nothing: every process a child starts stays in the
// child's job, which allows no breakaway and is ended with the child. Other POSIX systems
// have no such view of a process's environment; nothing is done there either.
void end_descendants_naming(const std::filesystem::path& directory) noexcept;

}  // namespace platform
