/*
 * Answers each decision with zarn's normal choice unless a switched-on fault changes it.
 */
#include "zarn/fault_decisions.hpp"

#include "zarn/fault.hpp"

namespace zarn {

bool wakes_its_poller(bool deferred) {
  // send_no_wake outweighs the faults that let a deferred message wake.
  return (!deferred || deferred_alone_due()) && !fault(Fault::send_no_wake);
}

bool deferred_alone_due() {
  return fault(Fault::deferred_wakes) || fault(Fault::deferred_printed_at_once);
}

bool takes_stored_messages() {
  return !fault(Fault::poll_ignores_stored);
}

// Two faults need a poller that only a wake-up moves.
bool rescans_unwoken() {
  // A rescan would find the message whose wake-up was withheld, or the stored ones being ignored,
  // and so hide the fault.
  return !fault(Fault::send_no_wake) && !fault(Fault::poll_ignores_stored);
}

AfterWokenBatch after_woken_batch(bool only_deferred) {
  // Asked first: with both faults on, a batch of deferred messages alone waits on instead of
  // ending with exit 1.
  if (only_deferred && fault(Fault::deferred_printed_at_once)) return AfterWokenBatch::wait_on;
  if (fault(Fault::poll_exit_1_on_wake)) return AfterWokenBatch::exit_1;
  return AfterWokenBatch::as_usual;
}

ListDetails list_details(bool verbose) {
  return {
      .pending =
          (verbose && !fault(Fault::list_verbose_no_pending)) || fault(Fault::list_terse_pending),
      .dump = (verbose && !fault(Fault::list_verbose_no_dump)) || fault(Fault::list_terse_dump),
  };
}

}  // namespace zarn
