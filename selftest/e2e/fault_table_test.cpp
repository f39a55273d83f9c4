// Each scenario catches the fault it is there for: the whole suite runs against the zarn
// test double with one fault switched on (or against a tool that cannot be started), and
// exactly the scenarios listed fail, each with its exact failure report.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/error_text.hpp"
#include "platform/process.hpp"
#include "suite_process.hpp"

namespace e2e {
namespace {

// One failure that a row expects. The test hands these four values to failure_report and compares
// the resulting text with the suite's own report, so a wrong position breaks a row just as a wrong
// message does.
struct ExpectedFailure {
  // Exact name of the failing scenario. It also serves as the key by which an output block of the
  // report is matched to its entry.
  std::string scenario;
  // Position of the failing check, which tells the checks of one scenario apart. For native_setup,
  // 172 is the exit status, 174 the READY line and 180 the ready marker. These numbers have to
  // follow whenever the positions in the scenarios' reports move.
  int line = 0;
  int column = 0;
  // Full text of the failure after the position, including any captured output quoted in it and
  // that output's final newline.
  std::string message;
};

// One row of the table: which suite executable to start, which faults to switch on and everything
// the run has to report. Rows are filled by position, so the order of the fields matters, and a
// new field belongs at the end with a default.
struct FaultCase {
  std::string name;  // names the test
  // Chooses the suite executable, and with it the tool that the scenarios call. The rows set it by
  // position, even where it equals the default.
  const char* suite = kSuiteWithDouble;
  // Fault names for the double, separated by commas when a row needs two, as in
  // "send_no_wake,poll_ignores_stored". It stays empty for the missing tool, where no double runs
  // that could read it.
  std::string faults;
  // The order of the entries is free, because the test sorts the names and looks entries up by
  // scenario. A scenario may appear once only: a second entry would vanish in the set of names and
  // the lookup would stop at the first, leaving the second unchecked.
  std::vector<ExpectedFailure> failures;
  // Compared in full, so a row that leaves it out demands a silent standard error. Only the row of
  // the missing tool sets it.
  std::string err = {};  // what the run writes on standard error
};

// GoogleTest finds this overload through the namespace and uses it to print the parameter.
// Printing the name alone keeps the messages out of the test log, some of which hold 8 MiB of
// captured output.
std::ostream& operator<<(std::ostream& out, const FaultCase& c) {
  return out << c.name;
}

// The three lines of a failed status check.
std::string status(std::string_view message, int left, int right) {
  // status("setup should exit 0", 1, 0) gives "assertion `left == right` failed: setup should exit
  // 0", then "  left: 1" and " right: 0". An empty message drops the colon too, which is the form
  // native_spool_fallback expects. The left value is the exit code found and the right one the
  // code wanted. The spaces before left and right belong to the compared text.
  return "assertion `left == right` failed" +
         (message.empty() ? std::string() : ": " + std::string(message)) +
         "\n  left: " + std::to_string(left) + "\n right: " + std::to_string(right);
}

// What the double says when it finds no identity for the caller.
const std::string kNoIdentity =
    "Could not determine your perch: no perch id was given, no perch belongs to the session "
    "in ZARN_SESSION_ID, and <home>/.claude/LIVE_AGENT_IDS.json names no last_used id; give "
    "your perch id";
// Second line of the double's error when a delivery names no sender. Like kNoIdentity it has no
// final newline, so a row that quotes it adds one.
const std::string kSendHint =
    "Name the sender (zarn deliver <to> <from>), or use zarn send <to> <from>.";
// Ends with its own newline, unlike the two texts above, so rows put the next line of output
// directly behind it. The capital letter matters: the lower-case form fails one live scenario,
// this one fails four.
const std::string kLiveUsage = "Usage: zarn live <command>\n";

// The info.json of a perch fixture as a listing dumps it (the suite's pid normalised).
std::string fixture_description(std::string_view id) {
  // The dump is compared as text, so the order of the keys and the absence of spaces have to match
  // what the fixture writes. PID stands without quotes because it takes the place of a number. For
  // "listone" the result begins with {"zarn_id":"listone","pid":PID.
  return "{\"zarn_id\":\"" + std::string(id) +
         "\",\"pid\":PID,\"mode\":\"listen\",\"started\":\"2026-01-01T00:00:00Z\","
         "\"session_id\":\"test-session\",\"state\":\"listener\"}";
}

// The tool cannot be started: every scenario fails at its first run with the system's
// error (a plain run expectation shows the fixed text instead of a scenario text).
FaultCase tool_cannot_be_started() {
#ifdef _WIN32
  // The tool's directory is missing: the system's "path not found", in its own words,
  // after the call that failed.
  const std::string error =
      ": CreateProcessW: " +
      platform::describe_error({3 /* ERROR_PATH_NOT_FOUND */, std::system_category()});
#else
  // Starts with the colon because it is appended to a scenario's own text: "failed to run zarn
  // list" becomes "failed to run zarn list: No such file or directory (os error 2, kind: not
  // found)".
  const std::string error = ": No such file or directory (os error 2, kind: not found)";
#endif
  // The fault list is empty because the missing tool is itself the fault. The failures and the
  // expected warning are filled in below, since both are put together from parts.
  FaultCase c{"ToolCannotBeStarted", kSuiteWithMissingTool, "", {}};
  // Only the part of each message before the system's error. The positions are those of the first
  // run in each scenario; vanishing_table holds the later ones. A new scenario that runs the tool
  // needs an entry here, or the comparison of the failed names breaks. native_reply is the one
  // with a plain run expectation, hence its fixed text and its different column.
  const std::vector<ExpectedFailure> firsts = {
      {"deferred_send_does_not_wake_idle_poll", 486, 10, "failed to spawn poll parent"},
      {"native_cleanup_session_empty", 224, 10, "failed to run zarn cleanup-session"},
      {"native_deliver", 256, 10, "setup recvr failed"},
      {"native_deliver_no_target", 288, 10, "deliver_no_target failed"},
      {"native_deliver_with_both_args_backward_compat", 705, 10, "setup failed"},
      {"native_deliver_without_from_arg_resolution_error", 667, 10, "setup failed"},
      {"native_list_empty", 64, 10, "failed to run zarn list"},
      {"native_list_one_default_terse", 109, 10, "failed to run zarn list"},
      {"native_list_one_verbose_full", 142, 10, "failed to run zarn list --verbose"},
      {"native_live_commune_with_explicit_id", 839, 10, "setup failed"},
      {"native_live_commune_without_self_id_resolution_error", 820, 10,
       "commune without self_id failed"},
      {"native_live_psyche_download_without_self_id_resolution_error", 871, 10,
       "psyche-download without self_id failed"},
      {"native_live_signoff_with_true_as_first_arg", 902, 10, "signoff true failed"},
      {"native_poll_and_deliver", 421, 10, "failed to spawn poll"},
      {"native_reboot_without_id_resolution_error", 789, 10, "reboot without id failed"},
      {"native_reply", 307, 63, "an operation that had to succeed returned an error"},
      {"native_reply_without_my_id_resolution_error", 741, 10, "reply without my_id failed"},
      {"native_send_without_from_resolution_error", 766, 10, "send without from failed"},
      {"native_session_resume_empty", 239, 10, "failed to run zarn session-resume"},
      {"native_session_resume_skip_worker", 384, 10, "failed to run zarn session-resume"},
      {"native_setup", 170, 10, "failed to run zarn setup testid"},
      {"native_spool_fallback", 615, 10, "setup spooltest failed"},
      {"native_stop_all", 207, 10, "failed to run zarn stop --all"},
      {"native_stop_nonexistent", 190, 10, "failed to run zarn stop nosuchid"},
  };
  // Joins each text with the error chosen for the platform, so the list above can be shared by
  // Windows and the other systems.
  for (const ExpectedFailure& first : firsts) {
    c.failures.push_back({first.scenario, first.line, first.column, first.message + error});
  }
  // Said once, before the first case, with the path the failures do not show.
  c.err = "warning: the tool under test cannot be run: " + std::string(kMissingTool) + ": " +
          platform::describe_error(std::make_error_code(std::errc::no_such_file_or_directory)) +
          "\n";
  return c;
}

// A tool that dies by a signal: no exit code, so every status check shows -1.
FaultCase tool_dies_by_signal() {
  // The setup runs die as well, yet native_deliver fails at 267 and not at its setup at 256: that
  // expectation fails only when the tool cannot be started, not when it ends badly. Both commune
  // scenarios are absent, because the checks that other rows show for them reject a usage line,
  // and a tool that prints nothing passes those. Messages that end in "got: " have nothing after
  // it, since the double died before it wrote anything.
  return {
      "DiesBySignal",
      kSuiteWithDouble,
      "abort",
      {
          {"deferred_send_does_not_wake_idle_poll", 512, 5,
           status("zarn send --deferred should exit 0; stderr: ", -1, 0)},
          {"native_cleanup_session_empty", 226, 5,
           status("cleanup-session empty should exit 0", -1, 0)},
          {"native_deliver", 267, 5, status("deliver should exit 0", -1, 0)},
          {"native_deliver_no_target", 290, 5,
           status("deliver to nonexistent should exit 1", -1, 1)},
          {"native_deliver_with_both_args_backward_compat", 716, 5,
           status("deliver with both args should exit 0", -1, 0)},
          {"native_deliver_without_from_arg_resolution_error", 678, 5,
           status("deliver without from should exit 1 when resolution fails", -1, 1)},
          {"native_list_empty", 66, 5, status("list empty should exit 0", -1, 0)},
          {"native_list_one_default_terse", 111, 5, status("list should exit 0", -1, 0)},
          {"native_list_one_verbose_full", 144, 5, status("list --verbose should exit 0", -1, 0)},
          {"native_live_psyche_download_without_self_id_resolution_error", 873, 5,
           status("psyche-download without self_id should exit 1 when resolution fails", -1, 1)},
          {"native_live_signoff_with_true_as_first_arg", 904, 5,
           status("signoff true should exit 1 when resolution fails", -1, 1)},
          {"native_poll_and_deliver", 436, 5, "deliver should confirm SENT:p2ptest, got: "},
          {"native_reboot_without_id_resolution_error", 791, 5,
           status("reboot without id should exit 1 when resolution fails", -1, 1)},
          {"native_reply", 330, 5, "reply stderr should contain REPLIED or NO_MESSAGES, got: "},
          {"native_reply_without_my_id_resolution_error", 743, 5,
           status("reply without my_id should exit 1 when resolution fails", -1, 1)},
          {"native_send_without_from_resolution_error", 768, 5,
           status("send without from should exit 1 when resolution fails", -1, 1)},
          {"native_session_resume_empty", 241, 5,
           status("session-resume empty should exit 0", -1, 0)},
          {"native_session_resume_skip_worker", 389, 5,
           "session-resume should include normal perch 'testbird', got: "},
          {"native_setup", 172, 5, status("setup should exit 0", -1, 0)},
          {"native_spool_fallback", 626, 5, status("", -1, 0)},
          {"native_stop_all", 209, 5, status("stop --all should exit 0", -1, 0)},
          {"native_stop_nonexistent", 193, 5,
           "stop_nonexistent stderr should contain 'STOPPED:nosuchid', got: "},
      }};
}

// A tool that writes 8 MiB on standard output and nothing on standard error, whatever it
// is asked: the runs still complete, and the messages that show standard output show it
// whole.
FaultCase tool_floods_stdout() {
  // Two forms of the same output: flood as the bytes were written, and quoted_flood as a message
  // shows it between quotation marks, where each newline appears as a backslash and an n.
  std::string flood, quoted_flood;
  // 1023 characters and the newline make a line of exactly 1 KiB, so 8 * 1024 lines are 8 MiB.
  const std::string line(1023, 'x');
  for (int i = 0; i < 8 * 1024; ++i) {
    flood += line + "\n";
    // The escape takes two characters, so a quoted line is 1025 characters long and the whole text
    // is 8192 characters longer than the raw one.
    quoted_flood += line + "\\n";
  }
  // The double exits with 0 here, so checks that want 0 pass and those that want 1 fail with left
  // 0 and right 1. That is why the empty cleanup and the empty resume are not listed. Checks that
  // look at standard error show nothing after "got: ", while the resume and spool checks show the
  // flood. The deferred scenario fails because its poller ends at once instead of waiting.
  return {"FloodsStdout",
          kSuiteWithDouble,
          "flood_stdout",
          {
              {"deferred_send_does_not_wake_idle_poll", 529, 13,
               "poll child exited early after deferred send (status: ExitStatus(ExitStatus(0))); "
               "stdout captured: \"" +
                   quoted_flood + "\""},
              {"native_deliver", 269, 5, "deliver stderr should contain 'SENT:recvr', got: "},
              {"native_deliver_no_target", 290, 5,
               status("deliver to nonexistent should exit 1", 0, 1)},
              {"native_deliver_with_both_args_backward_compat", 722, 5,
               "deliver with both args should succeed, got: "},
              {"native_deliver_without_from_arg_resolution_error", 678, 5,
               status("deliver without from should exit 1 when resolution fails", 0, 1)},
              {"native_list_empty", 68, 5, "list empty stdout should be empty"},
              {"native_list_one_default_terse", 113, 5,
               "default list should contain 'ACTIVE:listone', got: "},
              {"native_list_one_verbose_full", 146, 5,
               "verbose list should contain 'ACTIVE:listvb', got: "},
              {"native_live_psyche_download_without_self_id_resolution_error", 873, 5,
               status("psyche-download without self_id should exit 1 when resolution fails", 0, 1)},
              {"native_live_signoff_with_true_as_first_arg", 904, 5,
               status("signoff true should exit 1 when resolution fails", 0, 1)},
              {"native_poll_and_deliver", 436, 5, "deliver should confirm SENT:p2ptest, got: "},
              {"native_reboot_without_id_resolution_error", 791, 5,
               status("reboot without id should exit 1 when resolution fails", 0, 1)},
              {"native_reply", 330, 5, "reply stderr should contain REPLIED or NO_MESSAGES, got: "},
              {"native_reply_without_my_id_resolution_error", 743, 5,
               status("reply without my_id should exit 1 when resolution fails", 0, 1)},
              {"native_send_without_from_resolution_error", 768, 5,
               status("send without from should exit 1 when resolution fails", 0, 1)},
              {"native_session_resume_skip_worker", 389, 5,
               "session-resume should include normal perch 'testbird', got: " + flood},
              {"native_setup", 174, 5, "setup stderr should contain 'READY:testid', got: "},
              {"native_spool_fallback", 648, 5,
               "poll should have received the spooled message, got stdout: " + flood},
              {"native_stop_all", 211, 5, "stop_all stderr should contain 'STOPPED:all', got: "},
              {"native_stop_nonexistent", 193, 5,
               "stop_nonexistent stderr should contain 'STOPPED:nosuchid', got: "},
          }};
}

// Builds the table anew at each call, the flood texts included; the parameterised test and the
// coverage test each call it. A scenario stops at its first failed check, so a row lists the
// earliest check its fault breaks: setup_exit_1 is caught at 172, before the READY line at 174 is
// looked at. Scenarios left out of a row are thereby required to pass under its fault.
std::vector<FaultCase> fault_table() {
  // The leading space joins it to the command's description: "reboot without id" becomes "reboot
  // without id should exit 1 when resolution fails". The three rows that use it expect 2 where the
  // scenarios want 1.
  const std::string resolution_status = " should exit 1 when resolution fails";
  // Order plays no part in the checks; the rows are grouped by subject for the reader. A fault may
  // break several scenarios, and then each has to be listed: sent_on_stdout hits the three that
  // look for the confirmation on standard error. The row for invalid UTF-8 also switches on
  // deliver_no_send_hint, because the check this breaks, at 689, quotes standard error in its
  // message and so makes the replaced bytes visible.
  return {
      tool_cannot_be_started(),
      tool_dies_by_signal(),
      tool_floods_stdout(),
      // Perch lifecycle
      {"SetupExit1",
       kSuiteWithDouble,
       "setup_exit_1",
       {{"native_setup", 172, 5, status("setup should exit 0", 1, 0)}}},
      {"SetupWithoutReadyMarker",
       kSuiteWithDouble,
       "setup_no_ready",
       {{"native_setup", 180, 5,
         "assertion failed: home.path().join(\".qmr/zarnery/testid/ready\").exists()"}}},
      {"ReadyOnStdout",
       kSuiteWithDouble,
       "ready_on_stdout",
       {{"native_setup", 174, 5, "setup stderr should contain 'READY:testid', got: "}}},
      // A confirmation of another id than the one set up: cut short, or empty.
      {"ReadyWithTheIdCut",
       kSuiteWithDouble,
       "ready_cut_id",
       {{"native_setup", 174, 5,
         "setup stderr should contain 'READY:testid', got: READY:testi\n"}}},
      {"ReadyWithoutAnId",
       kSuiteWithDouble,
       "ready_empty_id",
       {{"native_setup", 174, 5, "setup stderr should contain 'READY:testid', got: READY:\n"}}},
      {"StopAllExit1",
       kSuiteWithDouble,
       "stop_all_exit_1",
       {{"native_stop_all", 209, 5, status("stop --all should exit 0", 1, 0)}}},
      {"StoppedOnStdout",
       kSuiteWithDouble,
       "stopped_on_stdout",
       {{"native_stop_all", 211, 5, "stop_all stderr should contain 'STOPPED:all', got: "},
        {"native_stop_nonexistent", 193, 5,
         "stop_nonexistent stderr should contain 'STOPPED:nosuchid', got: "}}},
      // Delivery and reply
      {"DeliverExit2",
       kSuiteWithDouble,
       "deliver_exit_2",
       {{"native_deliver", 267, 5, status("deliver should exit 0", 2, 0)},
        {"native_deliver_with_both_args_backward_compat", 716, 5,
         status("deliver with both args should exit 0", 2, 0)},
        {"native_spool_fallback", 626, 5, status("", 2, 0)}}},
      {"DeliverToMissingPerchExit2",
       kSuiteWithDouble,
       "deliver_missing_exit_2",
       {{"native_deliver_no_target", 290, 5,
         status("deliver to nonexistent should exit 1", 2, 1)}}},
      {"DeliverToMissingPerchSilent",
       kSuiteWithDouble,
       "deliver_missing_silent",
       {{"native_deliver_no_target", 296, 5,
         "deliver_no_target stderr should contain 'NO_PERCH:nosuchid', got: "}}},
      {"SentOnStdout",
       kSuiteWithDouble,
       "sent_on_stdout",
       {{"native_deliver", 269, 5, "deliver stderr should contain 'SENT:recvr', got: "},
        {"native_deliver_with_both_args_backward_compat", 722, 5,
         "deliver with both args should succeed, got: "},
        {"native_poll_and_deliver", 436, 5, "deliver should confirm SENT:p2ptest, got: "}}},
      {"ReplySilent",
       kSuiteWithDouble,
       "reply_silent",
       {{"native_reply", 330, 5, "reply stderr should contain REPLIED or NO_MESSAGES, got: "}}},
      // Listing
      {"ListHintOnStdout",
       kSuiteWithDouble,
       "list_hint_on_stdout",
       {{"native_list_empty", 68, 5, "list empty stdout should be empty"}}},
      {"ListHintCutShort",
       kSuiteWithDouble,
       "list_hint_short",
       {{"native_list_empty", 72, 5,
         "list_empty stderr should contain the LIST-05 hint, got: No online listeners.\n"}}},
      {"TerseListShowsPending",
       kSuiteWithDouble,
       "list_terse_pending",
       {{"native_list_one_default_terse", 118, 5,
         "default list must NOT contain 'pending=', got: ACTIVE:listone pending=0\n"}}},
      {"TerseListDumpsInfo",
       kSuiteWithDouble,
       "list_terse_dump",
       {{"native_list_one_default_terse", 123, 5,
         "default list must NOT contain info.json dump signature '\"zarn_id\"', got: "
         "ACTIVE:listone\n  " +
             fixture_description("listone") + "\n"}}},
      {"VerboseListWithoutDump",
       kSuiteWithDouble,
       "list_verbose_no_dump",
       {{"native_list_one_verbose_full", 156, 5,
         "verbose list should contain info.json dump key '\"zarn_id\"', got: ACTIVE:listvb "
         "pending=0\n"}}},
      {"VerboseListWithoutPending",
       kSuiteWithDouble,
       "list_verbose_no_pending",
       {{"native_list_one_verbose_full", 151, 5,
         "verbose list should contain 'pending=0', got: ACTIVE:listvb\n  " +
             fixture_description("listvb") + "\n"}}},
      {"ListWithoutActive",
       kSuiteWithDouble,
       "list_no_active",
       {{"native_list_one_default_terse", 113, 5,
         "default list should contain 'ACTIVE:listone', got: listone\n"},
        {"native_list_one_verbose_full", 146, 5,
         "verbose list should contain 'ACTIVE:listvb', got: listvb pending=0\n  " +
             fixture_description("listvb") + "\n"}}},
      // Sessions
      {"ResumeListsWorker",
       kSuiteWithDouble,
       "resume_lists_worker",
       {{"native_session_resume_skip_worker", 396, 5,
         "session-resume should NOT include worker perch 'testbird-w1', got: "
         "testbird\ntestbird-w1\n"}}},
      {"ResumeExit1",
       kSuiteWithDouble,
       "resume_exit_1",
       {{"native_session_resume_empty", 241, 5,
         status("session-resume empty should exit 0", 1, 0)}}},
      {"CleanupExit1",
       kSuiteWithDouble,
       "cleanup_exit_1",
       {{"native_cleanup_session_empty", 226, 5,
         status("cleanup-session empty should exit 0", 1, 0)}}},
      // Live polling and the deferred send
      {"PollSilent",
       kSuiteWithDouble,
       "poll_silent",
       {{"deferred_send_does_not_wake_idle_poll", 591, 5,
         "poll must deliver REAL_MESSAGE on normal send; got: \"\""},
        {"native_poll_and_deliver", 448, 5, "poll should have received the message, got stdout: "},
        {"native_spool_fallback", 648, 5,
         "poll should have received the spooled message, got stdout: "}}},
      {"PollStoredWithoutTextOrSender",
       kSuiteWithDouble,
       "poll_stored_bare",
       {{"native_spool_fallback", 648, 5,
         "poll should have received the spooled message, got stdout: (a stored message)\n"}}},
      {"DeferredSendWakes",
       kSuiteWithDouble,
       "deferred_wakes",
       {{"deferred_send_does_not_wake_idle_poll", 529, 13,
         "poll child exited early after deferred send (status: ExitStatus(ExitStatus(0))); "
         "stdout captured: \"DEFERRED_NOTICE\\n__REPLY_TO__:notifier\\n\""}}},
      // Woken by the deferred send, the poller shows it late: within the watch after the
      // send, yet after a tenth of it.
      {"DeferredSendWakesLate",
       kSuiteWithDouble,
       "deferred_wakes_late",
       {{"deferred_send_does_not_wake_idle_poll", 529, 13,
         "poll child exited early after deferred send (status: ExitStatus(ExitStatus(0))); "
         "stdout captured: \"DEFERRED_NOTICE\\n__REPLY_TO__:notifier\\n\""}}},
      // Woken by the normal send, the poller shows it only after the wake window.
      {"NormalSendWakesLate",
       kSuiteWithDouble,
       "wake_late",
       {{"deferred_send_does_not_wake_idle_poll", 580, 9,
         "normal send did not wake poll within 2 s; captured stdout: \"\""}}},
      // The poller shows the deferred message and goes on waiting.
      {"DeferredPrintedAtOnce",
       kSuiteWithDouble,
       "deferred_printed_at_once",
       {{"deferred_send_does_not_wake_idle_poll", 540, 9,
         "deferred send must not wake idle poll, but stdout contained DEFERRED_NOTICE: "
         "\"DEFERRED_NOTICE\\n__REPLY_TO__:notifier\\n\""}}},
      {"NormalSendExit1",
       kSuiteWithDouble,
       "normal_send_exit_1",
       {{"deferred_send_does_not_wake_idle_poll", 553, 5,
         status("zarn send (normal) should exit 0; stderr: SENT:parent\n", 1, 0)}}},
      {"PollExit1OnWake",
       kSuiteWithDouble,
       "poll_exit_1_on_wake",
       {{"deferred_send_does_not_wake_idle_poll", 567, 17,
         "poll should exit successfully; got: ExitStatus(ExitStatus(1))"}}},
      {"PollDropsDeferred",
       kSuiteWithDouble,
       "poll_drop_deferred",
       {{"deferred_send_does_not_wake_idle_poll", 599, 5,
         "on wake, poll should drain all messages incl. deferred; got: "
         "\"REAL_MESSAGE\\n__REPLY_TO__:notifier\\n\""}}},
      {"PollOnlyDeferred",
       kSuiteWithDouble,
       "poll_only_deferred",
       {{"deferred_send_does_not_wake_idle_poll", 591, 5,
         "poll must deliver REAL_MESSAGE on normal send; got: "
         "\"DEFERRED_NOTICE\\n__REPLY_TO__:notifier\\n\""},
        {"native_poll_and_deliver", 448, 5,
         "poll should have received the message, got stdout: "}}},
      // Pollers that never end: one never woken (the wake window ends the deferred scenario,
      // the bounded wait of a background run the live one), and one blind to the message
      // stored before it started (the bounded wait again). Each 30 s wait is a row's whole
      // time, so the two faults share one row.
      {"PollersNeverEnd",
       kSuiteWithDouble,
       "send_no_wake,poll_ignores_stored",
       {{"deferred_send_does_not_wake_idle_poll", 580, 9,
         "normal send did not wake poll within 2 s; captured stdout: \"\""},
        {"native_poll_and_deliver", 445, 10,
         "failed to wait for poll: still running after 30 s, so it was ended"},
        {"native_spool_fallback", 643, 10,
         "failed to wait for poll spool: still running after 30 s, so it was ended"}}},
      // The tool's input ends at once: the messages arrive empty.
      {"ToolClosesStdinEarly",
       kSuiteWithDouble,
       "close_stdin",
       {{"deferred_send_does_not_wake_idle_poll", 591, 5,
         "poll must deliver REAL_MESSAGE on normal send; got: "
         "\"\\n__REPLY_TO__:notifier\\n\\n__REPLY_TO__:notifier\\n\""},
        {"native_poll_and_deliver", 448, 5,
         "poll should have received the message, got stdout: \n__REPLY_TO__:sender\n"}}},
      // Identity resolution and the live-agent commands
      {"ResolutionExit2",
       kSuiteWithDouble,
       "resolution_exit_2",
       {{"native_deliver_without_from_arg_resolution_error", 678, 5,
         status("deliver without from" + resolution_status, 2, 1)},
        {"native_live_psyche_download_without_self_id_resolution_error", 873, 5,
         status("psyche-download without self_id" + resolution_status, 2, 1)},
        {"native_live_signoff_with_true_as_first_arg", 904, 5,
         status("signoff true" + resolution_status, 2, 1)},
        {"native_reboot_without_id_resolution_error", 791, 5,
         status("reboot without id" + resolution_status, 2, 1)},
        {"native_reply_without_my_id_resolution_error", 743, 5,
         status("reply without my_id" + resolution_status, 2, 1)},
        {"native_send_without_from_resolution_error", 768, 5,
         status("send without from" + resolution_status, 2, 1)}}},
      {"ResolutionWithoutMessage",
       kSuiteWithDouble,
       "resolution_silent",
       {{"native_deliver_without_from_arg_resolution_error", 684, 5,
         "deliver without from stderr should contain resolution error, got: zarn: no identity\n" +
             kSendHint + "\n"},
        {"native_live_psyche_download_without_self_id_resolution_error", 879, 5,
         "psyche-download without self_id should show resolution error, got: zarn: no "
         "identity\n"},
        {"native_live_signoff_with_true_as_first_arg", 910, 5,
         "signoff true should attempt resolution and show error, got: zarn: no identity\n"},
        {"native_reboot_without_id_resolution_error", 797, 5,
         "reboot without id should show resolution error, got: zarn: no identity\n"},
        {"native_reply_without_my_id_resolution_error", 749, 5,
         "reply without my_id should show resolution error, got: zarn: no identity\n"},
        {"native_send_without_from_resolution_error", 774, 5,
         "send without from should show resolution error, got: zarn: no identity\n"}}},
      {"DeliverWithoutSendHint",
       kSuiteWithDouble,
       "deliver_no_send_hint",
       {{"native_deliver_without_from_arg_resolution_error", 689, 5,
         "error should contain command hint, got: " + kNoIdentity + "\n"}}},
      {"LiveLowerCaseUsage",
       kSuiteWithDouble,
       "live_lowercase_usage",
       {{"native_live_commune_without_self_id_resolution_error", 824, 5,
         "commune without self_id should not produce parser usage error, got: usage: zarn live "
         "<command>\n" +
             kNoIdentity + "\n"}}},
      // A usage line with a capital letter fails every live scenario, also the one whose
      // sender exists and whose exit code is not judged.
      {"LiveCapitalisedUsage",
       kSuiteWithDouble,
       "live_capitalised_usage",
       {{"native_live_commune_with_explicit_id", 853, 5,
         "commune with explicit id should not produce usage error, got: " + kLiveUsage +
             "COMMUNED:0\n"},
        {"native_live_commune_without_self_id_resolution_error", 824, 5,
         "commune without self_id should not produce parser usage error, got: " + kLiveUsage +
             kNoIdentity + "\n"},
        {"native_live_psyche_download_without_self_id_resolution_error", 885, 5,
         "psyche-download should not show parser usage error, got: " + kLiveUsage + kNoIdentity +
             "\n"},
        {"native_live_signoff_with_true_as_first_arg", 916, 5,
         "signoff true should not show parser usage error, got: " + kLiveUsage + kNoIdentity +
             "\n"}}},
      {"SignoffRejectsTrue",
       kSuiteWithDouble,
       "signoff_rejects_true",
       {{"native_live_signoff_with_true_as_first_arg", 904, 5,
         status("signoff true" + resolution_status, 2, 1)}}},
      // Invalid UTF-8 on standard error shows as U+FFFD in the message.
      {"InvalidUtf8OnStderr",
       kSuiteWithDouble,
       "stderr_invalid_utf8,deliver_no_send_hint",
       {{"native_deliver_without_from_arg_resolution_error", 689, 5,
         "error should contain command hint, got: \uFFFD\uFFFD" + kNoIdentity + "\uFFFD\n"}}},
  };
}

// Holds no state of its own; everything a test needs comes from its row, so the rows do not depend
// on each other.
class FaultTable : public testing::TestWithParam<FaultCase> {};

// Runs the suite once and checks it in two stages: first the set of failed scenarios, then the
// whole report against one rebuilt from the row. The second stage also catches a wrong count, a
// missing blank line or an extra line that no single entry describes.
TEST_P(FaultTable, ExactlyTheListedScenariosFailWithTheirMessages) {
  const FaultCase& c = GetParam();
  const SuiteRun run = run_suite_executable(c.suite, {.faults = c.faults});
  // Every row expects at least one failed scenario, so this exit code holds for the whole table.
  // The check does not stop the test, because the report compared below says more about what went
  // wrong.
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.err, c.err);

  // The process id and the running time differ from run to run, so they are replaced by fixed
  // words before anything is compared. The result lines are sorted because the scenarios may
  // finish in any order; the expected text uses the same sorted order.
  const std::string report = with_result_lines_sorted(normalised(run.out, run.pid));
  const FailureBlocks blocks = failure_blocks(report);
  // The set sorts the names and drops duplicates. Its order is used for the comparison of the
  // names and again for the closing list of failures.
  std::set<std::string> failed;
  for (const ExpectedFailure& f : c.failures)
    failed.insert(f.scenario);
  // Stops the test on a mismatch, because the rebuilding below needs an entry for each output
  // block. Only the start of the report is printed, since under flood_stdout it runs to many
  // megabytes.
  ASSERT_EQ(blocks.names, std::vector<std::string>(failed.begin(), failed.end()))
      << "under " << c.name << ", the report (its first 16 KiB):\n"
      << report.substr(0, 16 * 1024);

  // The whole report, its output blocks taken in the order the cases finished.
  std::string expected = run_line() + sorted_result_lines(failed) + "\nfailures:\n\n";
  // Counts the blocks that carry the backtrace note. The loop accepts the note wherever it turns
  // up, so this count is what proves that it came exactly once.
  std::size_t notes = 0;
  // Follows the blocks in the report's own order, which is not fixed, and takes only the name and
  // the presence of the note from them. The position and the message come from the row, so a wrong
  // text still shows up as a difference.
  for (const FailureBlocks::Output& output : blocks.outputs) {
    const auto f =
        std::find_if(c.failures.begin(), c.failures.end(),
                     [&](const ExpectedFailure& e) { return e.scenario == output.name; });
    expected += "---- " + output.name + " stdout ----\n" +
                failure_report(f->scenario, f->line, f->column, f->message);
    // Only the first failure report of the process, whichever it is, carries the note.
    if (output.text.ends_with(kBacktraceNote)) {
      expected += kBacktraceNote;
      ++notes;
    }
    // The blank line that closes each block, with or without the note.
    expected += "\n";
  }
  expected += "\nfailures:\n";
  // The closing list is sorted by name, unlike the output blocks above it.
  for (const std::string& name : failed)
    expected += "    " + name + "\n";
  // Counts scenarios from the set, not the entries of the row, as the suite counts failed tests.
  expected += "\n" + summary(failed.size());

  EXPECT_EQ(notes, 1u);
  // Yields an empty text when both are equal. Reporting only the first difference keeps two
  // reports of several megabytes out of the log, which a plain equality check would print.
  const std::string difference = first_difference(report, expected);
  EXPECT_TRUE(difference.empty()) << "under " << c.name << ": " << difference;
}

INSTANTIATE_TEST_SUITE_P(EveryFault, FaultTable, testing::ValuesIn(fault_table()),
                         [](const testing::TestParamInfo<FaultCase>& param) {
                           // GoogleTest accepts only letters, digits and underscores here and
                           // wants each name once, so this rule binds the name of every row.
                           return param.param.name;
                         });

// Every scenario is caught by at least one row of the table.
TEST(FaultTableCoverage, EveryScenarioFailsUnderSomeFault) {
  // Gathers the scenarios from the expectations alone, without running the suite. That the
  // expectations are true is the business of the parameterised test.
  std::set<std::string> caught;
  for (const FaultCase& c : fault_table()) {
    for (const ExpectedFailure& f : c.failures)
      caught.insert(f.scenario);
  }
  // Goes on after a miss, so one run names all the scenarios that no row covers.
  for (const std::string& name : scenario_names())
    EXPECT_TRUE(caught.contains(name)) << name;
}

// The runs that a scenario reaches only when the tool worked before: a private copy of the
// double renames itself away after its n-th run in the scenario's home, and the scenario,
// run alone, fails at its next run with the system's error.
struct VanishingCase {
  // May occur in several cases, one for each later run of the tool, so it does not identify a case
  // by itself.
  std::string scenario;
  // At least 1, since a failure at the very first run belongs to the row of the missing tool. For
  // native_reply that row gives position 307, and the values 1, 2 and 3 here lead to 308, 317 and
  // 326.
  int runs_before;  // runs of the tool that succeed
  int line = 0;
  int column = 0;
  std::string message;
};

// Prints the position along with the name, because the name alone would be the same for the three
// native_reply cases.
std::ostream& operator<<(std::ostream& out, const VanishingCase& c) {
  return out << c.scenario << " at " << c.line << ":" << c.column;
}

// Continues the list of first runs in tool_cannot_be_started. In native_spool_fallback the setup
// at 615 is the first run, the delivery at 624 fails when one run succeeded, and the poll at 638
// when two did. A scenario that gains a run of the tool needs another case here.
std::vector<VanishingCase> vanishing_table() {
  // The fixed text of a plain run expectation. Two of the native_reply cases share it, so only the
  // position tells them apart.
  const std::string plain = "an operation that had to succeed returned an error";
  return {
      {"deferred_send_does_not_wake_idle_poll", 1, 511, 10, "zarn send --deferred failed"},
      {"deferred_send_does_not_wake_idle_poll", 2, 552, 10, "zarn send failed"},
      {"native_deliver", 1, 265, 10, "deliver failed"},
      {"native_deliver_with_both_args_backward_compat", 1, 714, 10,
       "deliver with both args failed"},
      {"native_deliver_without_from_arg_resolution_error", 1, 676, 10,
       "deliver without from failed"},
      {"native_live_commune_with_explicit_id", 1, 849, 10, "commune with explicit id failed"},
      {"native_poll_and_deliver", 1, 433, 10, "deliver failed"},
      {"native_reply", 1, 308, 62, plain},
      {"native_reply", 2, 317, 10, plain},
      {"native_reply", 3, 326, 10, "reply failed"},
      {"native_spool_fallback", 1, 624, 10, "deliver to spooltest failed"},
      {"native_spool_fallback", 2, 638, 10, "failed to spawn poll for spool test"},
  };
}

// A separate fixture, since a parameterised fixture is bound to one parameter type.
class VanishingToolFaultTable : public testing::TestWithParam<VanishingCase> {};

// Prepares a fresh copy of the double, runs one scenario against it and compares the whole report.
// The cases share one path for the copy, so each has to clear what an earlier one may have left
// before it starts.
TEST_P(VanishingToolFaultTable, TheNextRunFailsAtItsOwnPosition) {
  const VanishingCase& c = GetParam();
  const std::filesystem::path copy = kVanishingTool;
  std::filesystem::create_directories(copy.parent_path());
  // Clears the renamed file of a run that ended before its own cleanup. Nothing happens if there
  // is none. The suffix is added to a temporary path, because += changes the path it is applied to
  // and copy is still needed.
  std::filesystem::remove(std::filesystem::path(copy) += ".vanished");
  // Overwriting matters when an earlier copy never vanished and still lies there; without the
  // option the existing file would raise an exception.
  std::filesystem::copy_file(kDouble, copy, std::filesystem::copy_options::overwrite_existing);
  // The fault's name follows English grammar: 1 gives "vanish_after_1_run", 2 gives
  // "vanish_after_2_runs".
  const std::string fault = c.runs_before == 1
                                ? "vanish_after_1_run"
                                : "vanish_after_" + std::to_string(c.runs_before) + "_runs";
  // The name has to match as a whole: native_reply is also the beginning of
  // native_reply_without_my_id_resolution_error, and the report below allows for one test only.
  const SuiteRun run = run_suite_executable(
      kSuiteWithVanishingTool, {.faults = fault, .arguments = {"--exact", c.scenario}});
  // Shows that the run count was really reached. If the copy were still there, a failure of the
  // scenario would have another cause than the one under test.
  EXPECT_FALSE(std::filesystem::exists(copy)) << "the copy did not vanish";

  const std::string error = ": No such file or directory (os error 2, kind: not found)";
  // With a single failure there is no order to allow for, so the report is written out in full and
  // the backtrace note is always part of it. All other scenarios count as filtered out, 23 of 24.
  const std::string expected =
      "\nrunning 1 test\ntest " + c.scenario + " ... FAILED\n\nfailures:\n\n---- " + c.scenario +
      " stdout ----\n" + failure_report(c.scenario, c.line, c.column, c.message + error) +
      std::string(kBacktraceNote) + "\n\nfailures:\n    " + c.scenario +
      "\n\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; " +
      std::to_string(scenario_names().size() - 1) + " filtered out; finished in T\n\n";
  EXPECT_EQ(run.exit_code, 101);
  // Unlike the row of the missing tool, no warning is expected: the copy is still in place when
  // the suite starts.
  EXPECT_EQ(run.err, "");
  const std::string difference = first_difference(normalised(run.out, run.pid), expected);
  EXPECT_TRUE(difference.empty()) << difference;
  // Removes what the double left under its new name, so that nothing stays behind after a normal
  // run.
  std::filesystem::remove(std::filesystem::path(copy) += ".vanished");
}

INSTANTIATE_TEST_SUITE_P(EveryRun, VanishingToolFaultTable, testing::ValuesIn(vanishing_table()),
                         [](const testing::TestParamInfo<VanishingCase>& param) {
                           // Named after the position, as "Line308", because scenario names repeat
                           // in this table while the positions do not. Two cases with the same
                           // position would produce the same test name, which GoogleTest rejects.
                           return "Line" + std::to_string(param.param.line);
                         });

}  // namespace
}  // namespace e2e
