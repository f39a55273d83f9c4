// Faults a test double can switch on, one behaviour at a time. The production zarn links
// an answer of "never"; the test double links one that reads its environment. Each fault
// is checked by a one-line hook at the point it breaks.
#pragma once

namespace zarn {

enum class Fault {
  setup_exit_1,
  setup_no_ready,
  ready_on_stdout,
  stop_all_exit_1,
  stopped_on_stdout,
  deliver_exit_2,
  deliver_missing_exit_2,
  deliver_missing_silent,
  sent_on_stdout,
  normal_send_exit_1,
  reply_silent,
  list_hint_on_stdout,
  list_hint_short,
  list_terse_pending,
  list_terse_dump,
  list_verbose_no_dump,
  list_verbose_no_pending,
  list_no_active,
  resume_lists_worker,
  resume_exit_1,
  cleanup_exit_1,
  poll_silent,
  poll_stored_bare,
  poll_ignores_stored,
  deferred_wakes,
  deferred_printed_at_once,
  send_no_wake,
  poll_exit_1_on_wake,
  poll_drop_deferred,
  poll_only_deferred,
  resolution_exit_2,
  resolution_silent,
  deliver_no_send_hint,
  live_lowercase_usage,
  live_capitalised_usage,
  signoff_rejects_true,
  abort,
  flood_stdout,
  stderr_invalid_utf8,
  close_stdin,
  stdout_grandchild,
  hold_stdout,
};

// Whether `fault` is switched on for this run.
bool fault(Fault fault);

}  // namespace zarn
