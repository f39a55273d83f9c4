// The context of one case, owned by the runner while the case runs on its thread: the
// run's settings for the evidence a failed case leaves, and what the case made (its
// directories, its records, its processes) waiting to learn how the case ended. The runner
// tells them once it has the case's outcome, so that none of them guesses it from the way
// a scope was left.
#pragma once

#include <functional>
#include <vector>

#include "harness/cases/evidence.hpp"

namespace suite {

// How a case ended, as the runner judged it (a failed check, a failure the case returned,
// a time limit), with the run's settings for its evidence.
struct CaseEnd {
  bool failed = false;
  EvidenceSettings evidence;
};

using EndOfCaseAction = std::function<void(const CaseEnd&)>;

class CaseContext {
 public:
  // The calling thread's case from now until the context is destroyed.
  explicit CaseContext(EvidenceSettings evidence);
  CaseContext(const CaseContext&) = delete;
  CaseContext& operator=(const CaseContext&) = delete;
  CaseContext(CaseContext&&) = delete;
  CaseContext& operator=(CaseContext&&) = delete;
  // A context the runner could not end (memory ran out while the result was formed, which
  // it reports as a failure) ends as failed.
  ~CaseContext();

  const EvidenceSettings& evidence() const { return evidence_; }

  // Done once the case has ended, on the case's thread with its output still captured,
  // in the order handed over; each action is destroyed before the next one runs.
  void at_end(EndOfCaseAction action);

  // The runner's outcome: every action is told, once.
  void end(bool failed);

 private:
  EvidenceSettings evidence_;
  std::vector<EndOfCaseAction> actions_;
  bool ended_ = false;
  CaseContext* outer_;
};

// The context of the case that runs on the calling thread; null outside a case.
CaseContext* current_case();

// Hands `action` to the calling thread's case. Outside a case (a unit test of what cases
// use) it is done at once, as for a case that passed with no evidence asked for.
void at_case_end(EndOfCaseAction action);

}  // namespace suite
