// The interface through which listings and runs are reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "harness/cases/case.hpp"
#include "harness/cases/tally.hpp"

namespace suite {

// Whether the machine-readable reports carry the captured output of cases that passed
// (--show-output); that of failed cases they always carry.
enum class PassedOutput { omitted, shown };

// Called only from the coordinating thread, in this order: the three discovery
// operations for a listing; run_started, then case_started / case_still_running /
// case_finished per case, then run_finished for a run. Every operation may throw
// OutputError (terminal.hpp), which ends the process with the output error.
class ReportFormat {
 public:
  virtual ~ReportFormat() = default;

  virtual void discovery_started() {}
  virtual void case_discovered(const CaseDescriptor& /*descriptor*/) {}
  virtual void discovery_finished(const DiscoveryTally& /*tally*/) {}

  virtual void run_started(std::size_t /*count*/, std::optional<std::uint64_t> /*seed*/) {}
  virtual void case_started(const CaseDescriptor& /*descriptor*/) {}
  virtual void case_still_running(const CaseDescriptor& /*descriptor*/) {}
  virtual void case_finished(const CompletedCase& done) = 0;
  // Renders the end of the run, its verdict the tally's (RunTally::passed_as_a_whole).
  virtual void run_finished(const RunTally& tally) = 0;
};

}  // namespace suite
