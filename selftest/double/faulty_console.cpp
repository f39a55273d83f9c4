/*
 * Passes console events on to the real console and, where a fault is on, delays, rewrites,
 * redirects or swallows them, or answers with an exit code of its own. command_named has to come
 * first, because it stores the command in the shared RunState that the later hooks test through
 * running(). Lines built from parts go from say_about into say, so the faults on stream and bytes
 * sit in one place. The exit hooks ask the real console first and then alter its answer. Faults
 * combine, and the order of the tests in each method decides which one wins.
 */
#include "faulty_console.hpp"

#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include "faults.hpp"
#include "process.hpp"
#include "zarn/os.hpp"
#include "zarn/text.hpp"

namespace zarn_double {

using zarn::Arrival, zarn::Command, zarn::LineKind, zarn::Stream;

namespace {

// A broken poller that lets go of its output and lives on without doing anything.
int close_output_and_sleep() {
  // Reopening on the null device lets go of the inherited descriptor, so a reader of the pipe can
  // see end of file while this process is still alive. Both streams must go: a caller that waits
  // for either one to close would otherwise stay blocked for the whole sleep.
  std::freopen(zarn::os::null_device(), "wb", stdout);
  std::freopen(zarn::os::null_device(), "wb", stderr);
  std::this_thread::sleep_for(std::chrono::seconds(90));
  // Handed back by command_starting as the run's exit code, so once the sleep is over this poller
  // counts as a success.
  return 0;
}

// A poller that reads the standard input it inherited before it does its work.
void read_a_line_of_input() {
  // fgets takes at most 255 characters and the terminator, or stops at the first newline; what is
  // left of a longer line stays in the stream. The call blocks until there is a line or the input
  // ends, and both outcomes are treated alike.
  char line[256];
  (void)std::fgets(line, sizeof line, stdin);
}

// The two strings are the variable that faults.cpp reads and the table's row `daemon`. The
// compiler does not tie them to the enumeration, so renaming that row means changing the text here
// too; an unknown name ends a run with exit 2.
void leave_daemon() {
  zarn_double::start_daemon_copy("ZARN_DOUBLE_FAULT", "daemon");
}

// Decides which commands print the extra usage lines. A new live command has to be added here, or
// the two live usage faults pass it by.
bool is_live(Command command) {
  return command == Command::live_commune || command == Command::live_signoff ||
         command == Command::live_psyche_download;
}

// Whether a fault sends a line of this kind to standard output instead of standard error.
// Poll's own "STOPPED:" (its perch was stopped by someone else) and the "SENT:" of each
// perch a broadcast reaches are other kinds, and stay where they are.
bool moved_to_output(LineKind kind) {
  // Looks at the kind alone; say asks this just for lines bound for standard error, so a true
  // result can move a line in one direction only.
  switch (kind) {
    case LineKind::ready:
      return fault(Fault::ready_on_stdout);
    case LineKind::stopped:
      return fault(Fault::stopped_on_stdout);
    case LineKind::sent:
      return fault(Fault::sent_on_stdout);
    // Both forms of the empty list's hint move together, whereas list_hint_short rewrites
    // list_none_online alone.
    case LineKind::list_none_online:
    case LineKind::list_none:
      return fault(Fault::list_hint_on_stdout);
    // A kind added later keeps its stream until it is given a case here.
    default:
      return false;
  }
}

}  // namespace

// The command is recorded before it is forwarded, so running() already answers for it during the
// calls below.
void FaultyConsole::command_named(Command command) {
  run_.command = command;
  real_.command_named(command);
  if (!is_live(command)) return;
  // These lines go through this class's own say, so stderr_invalid_utf8 wraps them as well. With
  // both usage faults on, the lowercase line comes first and the capitalised one second.
  if (fault(Fault::live_lowercase_usage))
    say(Stream::err, LineKind::usage, "usage: zarn live <command>");
  if (fault(Fault::live_capitalised_usage))
    say(Stream::err, LineKind::usage, "Usage: zarn live <command>");
}

// Applies the faults that act before the command does its work. Returning a code from here skips
// the real console's hook and stands for the command's result; without such a fault the real
// console's answer is passed on.
std::optional<int> FaultyConsole::command_starting(const zarn::Args& args) {
  if (running(Command::setup)) {
    if (fault(Fault::setup_slow)) std::this_thread::sleep_for(std::chrono::seconds(35));
    // Tested after setup_slow and before the daemon faults: with setup_slow on too, the failure
    // comes after 35.5 s, and no daemon is left behind in either case.
    if (fault(Fault::setup_late_exit_1)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      return zarn::kExitFailure;
    }
    if (fault(Fault::daemon_on_setup)) leave_daemon();
    // Without a known home directory there is nowhere to put the daemon, so the fault does nothing
    // and setup goes on.
    if (fault(Fault::bare_daemon_on_setup)) {
      if (const std::optional<std::filesystem::path> home = zarn::os::home_directory())
        zarn_double::start_bare_daemon_in(*home);
    }
  }
  if (running(Command::send) && fault(Fault::daemon_on_send)) leave_daemon();
  if (running(Command::poll)) {
    // A poller on a busy machine: slower than the head start a scenario gives it.
    if (fault(Fault::poll_slow_start)) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // Comes after the slow start, so the two add up, and before the next two faults, so a poller
    // that closes its pipes leaves no daemon and reads no input.
    if (fault(Fault::poll_closes_pipes)) return close_output_and_sleep();
    if (fault(Fault::daemon_on_poll)) leave_daemon();
    if (fault(Fault::poll_reads_input)) read_a_line_of_input();
  }
  // Refused like a flag live signoff does not take.
  if (running(Command::live_signoff) && fault(Fault::signoff_rejects_true)) {
    // Thrown before the real console hears that the command is starting; the message quotes the
    // last positional argument as the rejected value.
    throw zarn::UsageError("live signoff takes true or false, got '" +
                           zarn::shown(args.positional.back()) + "'");
  }
  return real_.command_starting(args);
}

// A returned code ends the run at this step, and the real console is then not told of the step;
// otherwise its own answer stands.
std::optional<int> FaultyConsole::reached(zarn::Step step) {
  if (step == zarn::Step::poll_perch_found && fault(Fault::poll_floods_stderr)) {
    // More diagnostics than a pipe holds, before the poller does its work.
    const std::string line(1023, 'e');
    // 1023 characters and a line end make 1024 bytes, and 8 * 1024 such lines make 8 MiB. They go
    // straight to the real console, since the wrapping in say would add three bytes to each line.
    for (int i = 0; i < 8 * 1024; ++i)
      real_.say(Stream::err, LineKind::warning, line);
    // Pushes the flood out before polling goes on, so that a full pipe holds the poller up here
    // and not at some later line.
    real_.flush();
  }
  if (step == zarn::Step::poll_woken_batch && fault(Fault::poll_exit_1_on_wake))
    return zarn::kExitFailure;
  return real_.reached(step);
}

// The steps run in a fixed order: silence, new text, new stream, then extra bytes. The stream must
// be settled before the bytes are added, because the wrapping applies to what still goes to
// standard error: a READY line moved by ready_on_stdout arrives on standard output unwrapped.
void FaultyConsole::say(Stream stream, LineKind kind, std::string_view text) {
  if ((kind == LineKind::replied || kind == LineKind::no_messages) && fault(Fault::reply_silent))
    return;
  std::string written(text);
  if (kind == LineKind::list_none_online && fault(Fault::list_hint_short))
    written = "No online listeners.";
  if (stream == Stream::err && moved_to_output(kind)) stream = Stream::out;
  // 0xFF and 0xFE occur nowhere in valid UTF-8, and 0xC3 opens a two-byte sequence that the text
  // leaves unfinished, so a strict decoder fails at both ends while a search for the token's bytes
  // still finds it.
  if (stream == Stream::err && fault(Fault::stderr_invalid_utf8))
    written = "\xff\xfe" + written + "\xc3";
  real_.say(stream, kind, written);
}

// Edits the parts while they are still separate, then joins them and calls this class's say, not
// the real say_about, so the faults there apply too. For the token "READY:" and the id "ab12",
// ready_cut_id gives "READY:ab1" and ready_empty_id gives "READY:".
void FaultyConsole::say_about(Stream stream, LineKind kind, std::string_view token,
                              std::string_view id, std::string_view rest) {
  if (kind == LineKind::list_online && fault(Fault::list_no_active)) token = {};
  // remove_suffix on an empty view is undefined, hence the test. With ready_empty_id on as well,
  // the next line clears whatever the cut left.
  if (kind == LineKind::ready && fault(Fault::ready_cut_id) && !id.empty()) id.remove_suffix(1);
  if (kind == LineKind::ready && fault(Fault::ready_empty_id)) id = {};
  std::string line(token);
  line += id;
  line += rest;
  say(stream, kind, line);
}

// A message is dropped by returning without calling the real console; the caller gets no sign of
// it and carries on as if it had been printed. With poll_drop_deferred and poll_only_deferred both
// on, a woken poller prints nothing, while messages stored earlier still appear.
void FaultyConsole::print_message(const zarn::Message& message, Arrival arrival,
                                  std::string_view text) {
  const bool woken = arrival == Arrival::woken;
  if (woken && message.deferred && fault(Fault::poll_drop_deferred)) return;
  if (woken && !message.deferred && fault(Fault::poll_only_deferred)) return;
  // Stands before the waits, so a silent poller is not slowed by them.
  if (fault(Fault::poll_silent)) return;
  // Only the printed text is replaced; the message itself goes on unchanged.
  if (!woken && fault(Fault::poll_stored_bare)) text = "(a stored message)\n";
  // Late, yet in time for what a test watches: the wake-up came, the message waits.
  if (woken && message.deferred && fault(Fault::deferred_wakes_late))
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
  // The wait is for each message, not each batch: three woken messages take 9 s. A deferred one
  // under deferred_wakes_late as well waits 3.6 s.
  if (woken && fault(Fault::wake_late)) std::this_thread::sleep_for(std::chrono::seconds(3));
  real_.print_message(message, arrival, text);
}

// The real console settles the code first, and a failure it reports is kept as it is. The faults
// below turn only a 0 into something else, so they cannot hide a genuine error code.
int FaultyConsole::exit_status(const zarn::Args& args, int exit_code) {
  exit_code = real_.exit_status(args, exit_code);
  if (exit_code != 0) return exit_code;
  const bool fails =
      (running(Command::setup) && fault(Fault::setup_exit_1)) ||
      (running(Command::stop) && args.has("--all") && fault(Fault::stop_all_exit_1)) ||
      (running(Command::send) && !args.has("--deferred") && fault(Fault::normal_send_exit_1)) ||
      (running(Command::session_resume) && fault(Fault::resume_exit_1)) ||
      (running(Command::cleanup_session) && fault(Fault::cleanup_exit_1));
  if (fails) return zarn::kExitFailure;
  // deliver is kept apart from the list above because its fault ends with the usage code, not the
  // general failure code.
  return running(Command::deliver) && fault(Fault::deliver_exit_2) ? zarn::kExitUsage : 0;
}

// Starts from the real console's report and replaces just what a fault touches. Two failures are
// of interest, a missing perch under deliver and an unresolved identity under any command; the
// others leave with the report unchanged.
zarn::FailureReport FaultyConsole::failure(const zarn::CommandError& error) {
  const zarn::FailureReport report = real_.failure(error);
  if (running(Command::deliver) && error.failure() == zarn::Failure::no_perch) {
    // An empty message means that nothing is printed. With both faults on, this one wins and the
    // code is the failure code, not the usage code.
    if (fault(Fault::deliver_missing_silent)) return {std::nullopt, zarn::kExitFailure};
    if (fault(Fault::deliver_missing_exit_2)) return {report.message, zarn::kExitUsage};
  }
  if (error.failure() != zarn::Failure::no_identity) return report;
  // The message is put together again from the error's reason and hint, because one fault replaces
  // the first and another drops the second; the finished text in the report could not be altered
  // piece by piece.
  const std::string reason =
      fault(Fault::resolution_silent) ? std::string("zarn: no identity") : error.reason();
  const bool hinted =
      !error.hint().empty() && !(running(Command::deliver) && fault(Fault::deliver_no_send_hint));
  // The hint goes on a line of its own, and without one there is no trailing newline. The exit
  // code stays the real one unless resolution_exit_2 is on.
  return {hinted ? reason + "\n" + error.hint() : reason,
          fault(Fault::resolution_exit_2) ? zarn::kExitUsage : report.exit_code};
}

}  // namespace zarn_double
