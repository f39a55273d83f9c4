// A terminal that keeps every write the reports make, as made, with colour changes shown as
// "[n]" and "[reset]"; and a helper that reports a case the way the run does.
#pragma once

#include <string>
#include <vector>

#include "harness/report_format.hpp"
#include "harness/terminal.hpp"

class ReportRecorder : public suite::Terminal {
 public:
  std::vector<std::string> writes;

  void write(std::string_view text) override { writes.emplace_back(text); }
  void flush() override {}
  void set_foreground(suite::Colour colour) override {
    writes.push_back("[" + std::to_string(static_cast<int>(colour)) + "]");
  }
  void reset() override { writes.emplace_back("[reset]"); }

  std::string text() const {
    std::string all;
    for (const std::string& w : writes)
      all += w;
    return all;
  }
};

inline suite::CaseDescriptor case_named(std::string_view name) {
  suite::CaseDescriptor d;
  d.name = name;
  return d;
}

// Reports a completed case and then counts it, in the order the run loop does.
inline void report_case(suite::ReportFormat& report, suite::RunTally& tally,
                        const suite::CompletedCase& done) {
  report.case_finished(done.descriptor, done.outcome, done.exec_time, done.output, tally);
  tally.record(done);
}
