// What every way out of a run does first, so that nothing the run started outlives it:
// the child processes still running are ended (each with everything it started), the
// cases get a moment to finish and remove their own directories, and the private
// directories still left are removed (with the processes that name them); any that even
// then stays is named on standard error with the reason, once.
#pragma once

#include <string_view>

namespace suite {

// How the messages of the clean-up name the private directories of the cases, one and
// several; the cases give their own (run_suite's CaseSupport).
struct DirectoryNames {
  std::string_view one = "case directory";
  std::string_view several = "case directories";
};

// Runs the clean-up once. Whoever comes second (an interrupt during a failed run's exit,
// say) waits for good: the first one ends the process.
void clean_up_for_exit() noexcept;

// Cleans up, then ends the process with `status`.
[[noreturn]] void exit_after_clean_up(int status) noexcept;

// From now on an interrupt, termination or hang-up request cleans up before it ends the
// process as it would have, and memory for the last clean-up is set aside (1 MiB, given
// back as it begins). Where it cannot (no thread for it), a warning on standard
// error says so, and such a request ends the run at once, leaving the cases' directories.
// `names` must name them for as long as the process lives (literals).
void clean_up_on_termination_request(DirectoryNames names);

// The report stops where it stands once such a request has arrived: the coordinating
// thread calls this before every report step and before it starts a case. From the
// request on it never returns, so no case starts and nothing more is reported (no result
// of a case whose processes the clean-up ended, no summary, no closing of a document); the
// clean-up under way ends the process.
void stop_here_once_interrupted() noexcept;

}  // namespace suite
