// What a failed case leaves for its user besides its failure report, as the run's
// settings ask: the transcript of what it ran, and its directory kept for a look.
#pragma once

#include <filesystem>
#include <string>

namespace suite {

struct FailureEvidence {
  bool transcripts = false;       // a failed case's output ends with what it ran
  bool keep_directories = false;  // a failed case's own directory outlives the run
};

// Set once before the first case starts; read by the cases.
void set_failure_evidence(FailureEvidence evidence);
FailureEvidence failure_evidence();

// Keeps an owned directory of a failed case (platform::keep_owned_directory): the run no
// longer removes it, unless it is interrupted. `note` names it at the end of the run.
void keep_directory(const std::filesystem::path& dir, std::string note);

// At the end of a run that was not interrupted: every kept directory outlives the process,
// and each is named once on standard error, "note: <note>: <path>", in the order kept.
void release_kept_directories();

}  // namespace suite
