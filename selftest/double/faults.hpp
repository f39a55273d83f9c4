// The faults the test double can switch on, one behaviour at a time. Each is applied where
// what it breaks passes between zarn's commands and the console (faulty_console.cpp), keyed
// on the kind of event (the kind of line, the command, the step); or in the perch store
// (faulty_store.cpp), at one of its operations or steps; a fault that changes one of the
// commands' own rules changes that decision (faulty_decisions.cpp); a fault of the whole run
// acts in main.cpp before or after the command.
//
// This table is the one list of faults: the enumeration and the names the double accepts
// both come from it. Add a row here and its effect in one of those four places.
#pragma once

namespace zarn_double {

// X(name, what breaks)
#define ZARN_FAULTS(X)                                                                             \
  X(setup_exit_1, "setup does its work, then exits with 1")                                        \
  X(setup_late_exit_1, "setup waits 0.5 s, then exits with 1 without doing its work")              \
  X(setup_slow, "setup waits 35 s before doing its work")                                          \
  X(setup_no_ready, "setup writes no ready marker")                                                \
  X(ready_on_stdout, "\"READY:<id>\" goes to standard output instead of standard error")           \
  X(ready_cut_id, "\"READY:<id>\" names the id without its last character")                        \
  X(ready_empty_id, "\"READY:\" names no id at all")                                               \
  X(stop_all_exit_1, "stop --all exits with 1")                                                    \
  X(stopped_on_stdout, "every \"STOPPED:...\" token goes to standard output")                      \
  X(deliver_exit_2, "a successful deliver exits with 2")                                           \
  X(deliver_missing_exit_2, "deliver to a missing perch exits with 2 instead of 1")                \
  X(deliver_missing_silent,                                                                        \
    "deliver to a missing perch exits with 1 without printing \"NO_PERCH:<to>\"")                  \
  X(sent_on_stdout, "\"SENT:<to>\" of deliver and send goes to standard output")                   \
  X(normal_send_exit_1, "send without --deferred does its work, then exits with 1")                \
  X(reply_silent, "reply prints neither \"REPLIED:\" nor \"NO_MESSAGES:\"")                        \
  X(list_hint_on_stdout, "the \"No online listeners...\" hint of list goes to standard output")    \
  X(list_hint_short, "the hint of list reads \"No online listeners.\" alone")                      \
  X(list_terse_pending, "list without --verbose shows \"pending=<n>\"")                            \
  X(list_terse_dump, "list without --verbose dumps info.json under each perch")                    \
  X(list_verbose_no_dump, "list --verbose omits the dump of info.json")                            \
  X(list_verbose_no_pending, "list --verbose omits \"pending=<n>\" (the dump stays)")              \
  X(list_no_active, "list names online perches without the \"ACTIVE:\" prefix")                    \
  X(resume_lists_worker, "session-resume also names perches in state \"working\"")                 \
  X(resume_exit_1, "session-resume exits with 1")                                                  \
  X(cleanup_exit_1, "cleanup-session exits with 1")                                                \
  X(poll_silent, "poll prints no message at all")                                                  \
  X(poll_stored_bare,                                                                              \
    "poll prints a message stored before it started as a placeholder line, without its text and "  \
    "without the \"__REPLY_TO__:\" marker")                                                        \
  X(poll_ignores_stored,                                                                           \
    "poll leaves the messages stored before it started and waits for a wake-up")                   \
  X(deferred_wakes,                                                                                \
    "send --deferred wakes the poller, and deferred messages alone end a poll like a normal one")  \
  X(deferred_printed_at_once,                                                                      \
    "send --deferred wakes the poller, which prints deferred messages alone and goes on waiting")  \
  X(deferred_wakes_late,                                                                           \
    "send --deferred wakes the poller, which prints deferred messages alone 0.6 s later and ends " \
    "like a woken poll")                                                                           \
  X(wake_late, "a woken poller waits 3 s before it prints each message that arrived as it waited") \
  X(send_no_wake,                                                                                  \
    "a normal send or deliver wakes no poller, and pollers look at their inbox only when woken "   \
    "(a waiting poll --once never ends by itself)")                                                \
  X(poll_no_rescan,                                                                                \
    "a waiting poller looks at its inbox only when woken, never every so often on its own")        \
  X(wake_fails,                                                                                    \
    "send, deliver and reply store the message, then fail to wake its poller (no space left)")     \
  X(setup_pauses, "setup waits 1 s before its last step (for races with stop)")                    \
  X(poll_exit_1_on_wake, "a woken poller hands out its messages, then exits with 1")               \
  X(poll_drop_deferred, "a woken poller drops the deferred messages instead of printing them")     \
  X(poll_only_deferred, "a woken poller prints only the deferred messages and drops the others")   \
  X(resolution_exit_2, "a failed identity resolution exits with 2 instead of 1")                   \
  X(resolution_silent,                                                                             \
    "a failed identity resolution says \"zarn: no identity\" instead of \"Could not determine "    \
    "your perch\"")                                                                                \
  X(deliver_no_send_hint, "deliver without a sender omits the hint naming \"zarn send\"")          \
  X(live_lowercase_usage,                                                                          \
    "every live command first prints \"usage: zarn live <command>\" on standard error")            \
  X(live_capitalised_usage,                                                                        \
    "every live command first prints \"Usage: zarn live <command>\" on standard error")            \
  X(signoff_rejects_true, "live signoff rejects its flag with a usage error (\"Usage:\", exit 2)") \
  X(abort, "every run dies by a signal (abort) before doing anything")                             \
  X(flood_stdout,                                                                                  \
    "every run writes 8 MiB to standard output, nothing to standard error, and exits 0 without "   \
    "doing its command")                                                                           \
  X(flood_stdout_endless,                                                                          \
    "every run writes lines to standard output without end (a print loop), exiting 0 once its "    \
    "output closes")                                                                               \
  X(signal_parent,                                                                                 \
    "every run first sends its parent (the suite, which the fixture records as every perch's "     \
    "owner) SIGUSR1, SIGUSR2, SIGALRM, SIGQUIT, SIGPIPE and SIGTERM twice, then does its command " \
    "(POSIX only)")                                                                                \
  X(run_script,                                                                                    \
    "every run first runs /bin/sh -c \"$ZARN_DOUBLE_SCRIPT\" with SUITE_PID set to the double's "  \
    "parent (the suite) and waits for it, then does its command (POSIX only)")                     \
  X(stderr_invalid_utf8,                                                                           \
    "every line on standard error is wrapped in invalid UTF-8 bytes (0xFF 0xFE before, 0xC3 "      \
    "after), the tokens themselves intact")                                                        \
  X(close_stdin,                                                                                   \
    "every run closes its standard input at once without reading it (a body then reads as empty)") \
  X(stdout_grandchild,                                                                             \
    "every run leaves a background process (a copy of the double with hold_stdout) that keeps "    \
    "standard output open for 30 s after the run has ended")                                       \
  X(hold_stdout,                                                                                   \
    "the role of that background process: keeps the inherited standard output open for 30 s, "     \
    "then exits 0")                                                                                \
  X(poll_slow_start,                                                                               \
    "poll waits 1.5 s before doing its work, so that with --setup its perch comes that late")      \
  X(poll_closes_pipes,                                                                             \
    "poll closes its standard output and error, then sleeps 90 s instead of polling")              \
  X(never_exits, "every run sleeps for ever, its pipes open, instead of doing its command")        \
  X(handed_out_not_removed,                                                                        \
    "poll cannot remove a message it has handed out (an I/O error); moving it aside still works")  \
  X(claimed_read_fails, "poll cannot read a message it has claimed, as on an I/O error")           \
  X(poll_floods_stderr, "poll writes 8 MiB to standard error once its perch is there, then polls") \
  X(poll_reads_input,                                                                              \
    "poll first reads a line of the standard input it inherited (in a terminal, the terminal)")    \
  X(exit_3_holding_descriptor_7,                                                                   \
    "every run exits with 3 at once when it holds descriptor 7, one it inherited (POSIX only)")    \
  X(signal_own_group,                                                                              \
    "every run does its command, then sends SIGTERM to its whole process group (itself "           \
    "shielded), as a shell's trap 'kill 0' EXIT does (POSIX only)")                                \
  X(leave_process_behind,                                                                          \
    "every run leaves a background process (a copy of the double with linger) behind")             \
  X(linger,                                                                                        \
    "the role of that background process: sleeps 90 s with its standard handles on the null "      \
    "device, then exits 0")                                                                        \
  X(daemon_on_setup,                                                                               \
    "setup leaves a daemon (a copy of the double with daemon) in a session of its own")            \
  X(bare_daemon_on_setup,                                                                          \
    "setup leaves a daemon in a session of its own that clears its environment and sleeps 90 s "   \
    "with the home as its working directory (POSIX only)")                                         \
  X(daemon_on_send, "send leaves such a daemon")                                                   \
  X(daemon_on_poll, "poll leaves such a daemon")                                                   \
  X(daemon,                                                                                        \
    "the role of that daemon: writes into its home every 20 ms for 90 s, making the home again "   \
    "if it has gone, with its standard handles on the null device")                                \
  X(vanish_after_1_run,                                                                            \
    "the first run in a home renames the executable away (to <name>.vanished), so the next start " \
    "fails; for a private copy of the double")                                                     \
  X(vanish_after_2_runs, "the same, at the second run in a home")                                  \
  X(vanish_after_3_runs, "the same, at the third run in a home")

// Rows become enumerators in table order, numbered from 0: setup_exit_1 is 0, setup_late_exit_1 is
// 1, setup_slow is 2. Faults are looked up by name in faults.cpp, where the same table yields the
// pairs of text and enumerator, so a row may go anywhere and moving one changes no behaviour
// there. The values are consecutive numbers, not bits, and must not be joined with |; several
// faults switched on together are several members of a std::set. The enumeration is scoped because
// a row such as `abort` would otherwise hide the library function of that name inside this
// namespace.
enum class Fault {
// Turns one row into one enumerator: the name followed by a comma, with the description thrown
// away. `what` has to stay a parameter although the body does not use it, since each row passes
// two arguments and a macro with one parameter would not accept them. The comma after the last
// enumerator is allowed in C++, so the last row needs no special form. As the name is pasted in as
// code, a row's first argument must be a valid identifier that no other row uses; a repeated name
// stops the build here instead of giving two faults one meaning.
#define ZARN_FAULT_ENUMERATOR(name, what) name,
  // Hands the macro above to the table as its X, so X(setup_slow, "...") comes out as
  // `setup_slow,`. A description may contain commas and may be split over several string literals:
  // commas inside quotes do not separate macro arguments, and adjacent literals count as one
  // argument. A bare comma outside the quotes would make a third argument and fail to compile. The
  // table is a single macro definition, so each row but the last must end in a backslash; without
  // it the definition stops at that row and the rows below are read as stray code.
  ZARN_FAULTS(ZARN_FAULT_ENUMERATOR)
#undef ZARN_FAULT_ENUMERATOR
};

// Whether `fault` is switched on for this run (in ZARN_DOUBLE_FAULT).
bool fault(Fault fault);

}  // namespace zarn_double
