// The directories failed cases leave for a look, as the run's settings ask
// (EvidenceSettings::keep_directories): kept through the run, named once at its end.
#pragma once

#include <filesystem>
#include <string>

namespace suite {

// Keeps an owned directory of a failed case (platform::keep_owned_directory): the run no
// longer removes it, unless it is interrupted. `note` names it at the end of the run.
void keep_directory(const std::filesystem::path& dir, std::string note);

// At the end of a run that was not interrupted: every kept directory outlives the process,
// and each is named once on standard error, "note: <note>: <path>", in the order kept.
void release_kept_directories();

}  // namespace suite
