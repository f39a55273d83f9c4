// Helpers of the report tests: a recording terminal that also keeps every write as made
// (the machine-readable formats write each line with one write), and reporting a case the
// way the run does.
#pragma once

#include <string>
#include <vector>

#include "harness/reports/report_format.hpp"
#include "recording_terminal.hpp"

class WriteLog : public RecordingTerminal {
 public:
  std::vector<std::string> writes;
  void write(std::string_view t) override {
    RecordingTerminal::write(t);
    writes.emplace_back(t);
  }
};

inline suite::CaseDescriptor case_named(std::string_view name) {
  suite::CaseDescriptor d;
  d.name = name;
  return d;
}

// Reports a completed case and then counts it, in the order the run does.
inline void report_case(suite::ReportFormat& report, suite::RunTally& tally,
                        const suite::CompletedCase& done) {
  report.case_finished(done);
  tally.record(done);
}
