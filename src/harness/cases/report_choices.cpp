/*
 * Chooses the time pair by case kind; a value outside the enumerators also ends at the fixed 60 s
 * and 120 s.
 */
#include "harness/cases/report_choices.hpp"

namespace suite {

TimeThreshold TimeOptions::threshold_for(CaseKind kind) const {
  switch (kind) {
    case CaseKind::unit:
      return unit;
    case CaseKind::integration:
      return integration;
    case CaseKind::doc_example:
      return doc_example;
    case CaseKind::other:
      break;
  }
  return {std::chrono::seconds(60), std::chrono::seconds(120)};
}

}  // namespace suite
