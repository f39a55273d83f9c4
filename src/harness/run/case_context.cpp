#include "harness/run/case_context.hpp"

#include <utility>

namespace suite {
namespace {

// A plain pointer: the context itself lives on the case's stack, in run_case.
thread_local CaseContext* t_current_case = nullptr;

}  // namespace

CaseContext::CaseContext(EvidenceSettings evidence) : evidence_(evidence), outer_(t_current_case) {
  t_current_case = this;
}

CaseContext::~CaseContext() {
  if (!ended_) end(true);
  t_current_case = outer_;
}

void CaseContext::at_end(EndOfCaseAction action) {
  actions_.push_back(std::move(action));
}

void CaseContext::end(bool failed) {
  ended_ = true;
  const CaseEnd how{.failed = failed, .evidence = evidence_};
  // An action may hand over another one, which then runs in its turn.
  for (std::size_t i = 0; i < actions_.size(); ++i) {
    EndOfCaseAction action = std::move(actions_[i]);
    action(how);
  }
  actions_.clear();
}

CaseContext* current_case() {
  return t_current_case;
}

void at_case_end(EndOfCaseAction action) {
  if (CaseContext* context = current_case()) {
    context->at_end(std::move(action));
    return;
  }
  action(CaseEnd{});
}

}  // namespace suite
