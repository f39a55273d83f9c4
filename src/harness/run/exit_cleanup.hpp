// What every way out of a run does first, so that nothing the run started outlives it:
// the child processes still running are ended (each with everything it started), the
// cases get a moment to finish and remove their own directories, and the private
// directories still left are removed (with the processes that name them); any that even
// then stays is named on standard error with the reason, once.
#pragma once

namespace suite {

// Runs the clean-up once. Whoever comes second (an interrupt during a failed run's exit,
// say) waits for good: the first one ends the process.
void clean_up_for_exit() noexcept;

// Cleans up, then ends the process with `status`.
[[noreturn]] void exit_after_clean_up(int status) noexcept;

// From now on an interrupt, termination or hang-up request cleans up before it ends the
// process as it would have, and memory for the last clean-up is set aside (1 MiB, given
// back as it begins). Where it cannot (no thread for it), a warning on standard
// error says so, and such a request ends the run at once, leaving its sandbox homes.
void clean_up_on_termination_request();

// The report stops where it stands once such a request has arrived: the coordinating
// thread calls this before every report step and before it starts a case. From the
// request on it never returns, so no case starts and nothing more is reported (no result
// of a case whose tools the clean-up ended, no summary, no closing of a document); the
// clean-up under way ends the process.
void stop_here_once_interrupted() noexcept;

}  // namespace suite
