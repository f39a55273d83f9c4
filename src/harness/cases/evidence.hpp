// What the run's settings ask a failed case to leave besides its failure report. Plain
// data here, so that options and the runner both read it without reading each other.
#pragma once

namespace suite {

struct EvidenceSettings {
  bool transcripts = false;       // a failed case's output ends with the record of what it ran
  bool keep_directories = false;  // a failed case's own directories outlive the run
};

}  // namespace suite
