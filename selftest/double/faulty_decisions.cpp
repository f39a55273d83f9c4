/*
 * Starts from the default decisions and overwrites single fields for the faults that are on,
 * leaving the rest alone. The blocks run from top to bottom and may touch the same field, so their
 * order and the cross-checks between faults settle what a combination does.
 */
#include "faulty_decisions.hpp"

#include "faults.hpp"

namespace zarn_double {

zarn::Decisions faulty_decisions() {
  zarn::Decisions decisions;
  // A poller that a wake-up alone moves: nothing else makes it look at its inbox.
  if (fault(Fault::send_no_wake)) {
    decisions.normal_message_wakes = false;
    decisions.rescans_unwoken = false;
  }
  if (fault(Fault::poll_no_rescan)) decisions.rescans_unwoken = false;
  if (fault(Fault::poll_ignores_stored)) {
    // Both fields change together: a rescan would pick up the stored messages after all, without
    // any wake-up.
    decisions.takes_stored_messages = false;
    decisions.rescans_unwoken = false;
  }
  if (fault(Fault::deferred_wakes) || fault(Fault::deferred_printed_at_once) ||
      fault(Fault::deferred_wakes_late)) {
    decisions.deferred_alone_due = true;
    // send_no_wake wins over the deferred faults: with both on, a deferred message wakes nobody
    // either.
    decisions.deferred_message_wakes = !fault(Fault::send_no_wake);
  }
  if (fault(Fault::deferred_printed_at_once)) decisions.ends_after_deferred_batch = false;

  if (fault(Fault::list_terse_pending)) {
    decisions.list_terse.pending = true;
    // The verbose list gets the field too, so the terse form does not show something the verbose
    // one lacks.
    decisions.list_verbose.pending = true;
  }
  if (fault(Fault::list_terse_dump)) {
    decisions.list_terse.dump = true;
    decisions.list_verbose.dump = true;
  }
  if (fault(Fault::list_verbose_no_pending)) {
    // Alone, this fault gives false. With list_terse_pending also on it gives true, so that the
    // verbose list still shows no less than the terse one.
    decisions.list_verbose.pending = fault(Fault::list_terse_pending);
  }
  if (fault(Fault::list_verbose_no_dump))
    decisions.list_verbose.dump = fault(Fault::list_terse_dump);
  return decisions;
}

}  // namespace zarn_double
