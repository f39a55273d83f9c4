// What the program that started this process may have left it that would change what the
// process's results mean: signal dispositions and mask, the file-creation mask, and the
// modes of the terminal it was started from.
#pragma once

namespace platform {

// Undoes what a launcher left that would make the suite blame a healthy tool or die
// without cleaning up. On POSIX systems: no signal stays blocked; SIGCHLD takes its
// default action (ignored, the system would collect every child itself and no wait could
// tell how a tool ended); SIGXFSZ and SIGPIPE are ignored, so a write past the file-size
// limit or into a pipe whose reader has gone fails with an error, which the output path
// reports after cleaning up; a number the C library keeps for itself (below SIGRTMIN)
// and has not taken is ignored, as its default would end the process; and the
// file-creation mask keeps its group and other bits
// but leaves the owner every right (one that took them away would make every sandbox home
// unusable). Elsewhere it does nothing. Call first, before any thread starts.
void undo_launcher_leftovers() noexcept;

// Notes the modes of the terminal this process was started from (its standard input,
// output or error, the first that is a terminal); restore_terminal_modes() sets them
// again, so that nothing a tool did to the terminal (input echo or the interrupt key
// turned off) outlives the run. Nothing is noted without a terminal, or on Windows.
void remember_terminal_modes() noexcept;
void restore_terminal_modes() noexcept;

}  // namespace platform
