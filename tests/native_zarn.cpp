// The acceptance scenarios of the zarn tool and the case table that runs them.
//
// Every scenario runs in a sandbox home of its own and drives the tool under test as a
// child process. Each check carries a fixed position, at(line, column), that failure
// reports show as this file's name with that line and column. The numbers are part of the
// suite's output, which tools reading the reports rely on: they do not follow this file's
// own lines, and an existing one never changes when code moves.
#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "driver/background_run.hpp"
#include "driver/checks.hpp"
#include "driver/output_watch.hpp"
#include "driver/position.hpp"
#include "driver/rendering.hpp"
#include "driver/sandbox_home.hpp"
#include "driver/tool_command.hpp"
#include "harness/run/failure.hpp"
#include "harness/run/run_suite.hpp"
#include "platform/environment.hpp"
#include "platform/error_text.hpp"
#include "text/quoted.hpp"
#include "text/utf8.hpp"

namespace {

using driver::at;
using driver::check_absent;
using driver::check_contains;
using driver::check_status;
using driver::expect_run;
using driver::make_sandbox_home;
using driver::tool_command;
using text::decode_lossy;

// The tool's identity comes from this variable among others; runs that must find no
// identity remove it, whatever the suite's own environment holds.
constexpr const char* kSessionVariable = "ZARN_SESSION_ID";

// ---------------------------------------------------------------------------------------
// Perch lifecycle

void native_setup() {
  const auto home = make_sandbox_home();
  const auto output = expect_run(tool_command(home.path()).arg("setup").arg("testid").run(),
                                 at(170, 10), "failed to run zarn setup testid");
  check_status(output.exit_code, 0, at(172, 5), "setup should exit 0");
  const std::string err = decode_lossy(output.err);
  check_contains(err, "READY:testid", at(174, 5),
                 "setup stderr should contain 'READY:testid', got: ");
  driver::check_exists(home.path() / ".qmr/zarnery/testid/ready", at(180, 5),
                       "home.path().join(\".qmr/zarnery/testid/ready\").exists()");
}

void native_stop_nonexistent() {
  const auto home = make_sandbox_home();
  const auto output = expect_run(tool_command(home.path()).arg("stop").arg("nosuchid").run(),
                                 at(190, 10), "failed to run zarn stop nosuchid");
  // Stopping a perch that never existed may exit with any code.
  check_contains(decode_lossy(output.err), "STOPPED:nosuchid", at(193, 5),
                 "stop_nonexistent stderr should contain 'STOPPED:nosuchid', got: ");
}

void native_stop_all() {
  const auto home = make_sandbox_home();
  const auto output = expect_run(tool_command(home.path()).arg("stop").arg("--all").run(),
                                 at(207, 10), "failed to run zarn stop --all");
  check_status(output.exit_code, 0, at(209, 5), "stop --all should exit 0");
  check_contains(decode_lossy(output.err), "STOPPED:all", at(211, 5),
                 "stop_all stderr should contain 'STOPPED:all', got: ");
}

// ---------------------------------------------------------------------------------------
// Delivery and reply. A `setup` before a delivery is judged only on whether it ran; the
// closing `stop` runs are not judged at all.

void native_deliver() {
  const auto home = make_sandbox_home();
  expect_run(tool_command(home.path()).arg("setup").arg("recvr").run(), at(256, 10),
             "setup recvr failed");
  const auto output = expect_run(tool_command(home.path())
                                     .arg("deliver")
                                     .arg("recvr")
                                     .arg("senderid")
                                     .stdin_bytes("hello world\n")
                                     .run(),
                                 at(265, 10), "deliver failed");
  check_status(output.exit_code, 0, at(267, 5), "deliver should exit 0");
  check_contains(decode_lossy(output.err), "SENT:recvr", at(269, 5),
                 "deliver stderr should contain 'SENT:recvr', got: ");
  (void)tool_command(home.path()).arg("stop").arg("recvr").run();
}

void native_deliver_no_target() {
  const auto home = make_sandbox_home();
  const auto output = expect_run(tool_command(home.path())
                                     .arg("deliver")
                                     .arg("nosuchid")
                                     .arg("fromid")
                                     .stdin_bytes("msg\n")
                                     .run(),
                                 at(288, 10), "deliver_no_target failed");
  check_status(output.exit_code, 1, at(290, 5), "deliver to nonexistent should exit 1");
  check_contains(decode_lossy(output.err), "NO_PERCH:nosuchid", at(296, 5),
                 "deliver_no_target stderr should contain 'NO_PERCH:nosuchid', got: ");
}

void native_reply() {
  const auto home = make_sandbox_home();
  expect_run(tool_command(home.path()).arg("setup").arg("replier").run(), at(307, 63));
  expect_run(tool_command(home.path()).arg("setup").arg("target").run(), at(308, 62));
  expect_run(tool_command(home.path())
                 .arg("deliver")
                 .arg("replier")
                 .arg("target")
                 .stdin_bytes("original message\n")
                 .run(),
             at(317, 10));
  const auto output = expect_run(tool_command(home.path())
                                     .arg("reply")
                                     .arg("target")
                                     .arg("replier")
                                     .stdin_bytes("reply body\n")
                                     .run(),
                                 at(326, 10), "reply failed");
  // A reply either goes out or finds nothing to answer; its exit code is not judged.
  driver::check_contains_either(decode_lossy(output.err), "REPLIED:", "NO_MESSAGES:", at(330, 5),
                                "reply stderr should contain REPLIED or NO_MESSAGES, got: ");
  (void)tool_command(home.path()).arg("stop").arg("replier").run();
  (void)tool_command(home.path()).arg("stop").arg("target").run();
}

void native_deliver_with_both_args_backward_compat() {
  const auto home = make_sandbox_home();
  expect_run(tool_command(home.path()).arg("setup").arg("recvbc").run(), at(705, 10),
             "setup failed");
  const auto output = expect_run(tool_command(home.path())
                                     .arg("deliver")
                                     .arg("recvbc")
                                     .arg("frombc")
                                     .stdin_bytes("compat test\n")
                                     .run(),
                                 at(714, 10), "deliver with both args failed");
  check_status(output.exit_code, 0, at(716, 5), "deliver with both args should exit 0");
  check_contains(decode_lossy(output.err), "SENT:recvbc", at(722, 5),
                 "deliver with both args should succeed, got: ");
  (void)tool_command(home.path()).arg("stop").arg("recvbc").run();
}

// ---------------------------------------------------------------------------------------
// Listing. The listing goes to standard error; standard output must stay empty.

void native_list_empty() {
  const auto home = make_sandbox_home();
  const auto output = expect_run(tool_command(home.path()).arg("list").run(), at(64, 10),
                                 "failed to run zarn list");
  check_status(output.exit_code, 0, at(66, 5), "list empty should exit 0");
  driver::check_empty(output.out, at(68, 5), "list empty stdout should be empty");
  check_contains(decode_lossy(output.err), "No online listeners. Pass --all to include offline.",
                 at(72, 5), "list_empty stderr should contain the LIST-05 hint, got: ");
}

void native_list_one_default_terse() {
  const auto home = make_sandbox_home();
  driver::write_perch_fixture(home.path(), "listone");
  const auto output = expect_run(tool_command(home.path()).arg("list").run(), at(109, 10),
                                 "failed to run zarn list");
  check_status(output.exit_code, 0, at(111, 5), "list should exit 0");
  const std::string err = decode_lossy(output.err);
  check_contains(err, "ACTIVE:listone", at(113, 5),
                 "default list should contain 'ACTIVE:listone', got: ");
  check_absent(err, "pending=", at(118, 5), "default list must NOT contain 'pending=', got: ");
  check_absent(err, "\"zarn_id\"", at(123, 5),
               "default list must NOT contain info.json dump signature '\"zarn_id\"', got: ");
}

void native_list_one_verbose_full() {
  const auto home = make_sandbox_home();
  driver::write_perch_fixture(home.path(), "listvb");
  const auto output = expect_run(tool_command(home.path()).arg("list").arg("--verbose").run(),
                                 at(142, 10), "failed to run zarn list --verbose");
  check_status(output.exit_code, 0, at(144, 5), "list --verbose should exit 0");
  const std::string err = decode_lossy(output.err);
  check_contains(err, "ACTIVE:listvb", at(146, 5),
                 "verbose list should contain 'ACTIVE:listvb', got: ");
  check_contains(err, "pending=0", at(151, 5), "verbose list should contain 'pending=0', got: ");
  check_contains(err, "\"zarn_id\"", at(156, 5),
                 "verbose list should contain info.json dump key '\"zarn_id\"', got: ");
}

// ---------------------------------------------------------------------------------------
// Sessions

void native_cleanup_session_empty() {
  const auto home = make_sandbox_home();
  const auto output = expect_run(tool_command(home.path()).arg("cleanup-session").run(),
                                 at(224, 10), "failed to run zarn cleanup-session");
  check_status(output.exit_code, 0, at(226, 5), "cleanup-session empty should exit 0");
}

void native_session_resume_empty() {
  const auto home = make_sandbox_home();
  const auto output = expect_run(tool_command(home.path()).arg("session-resume").run(), at(239, 10),
                                 "failed to run zarn session-resume");
  check_status(output.exit_code, 0, at(241, 5), "session-resume empty should exit 0");
}

// A listener perch and a worker perch ("working") of a process that is not the suite's:
// session-resume must name the listener and leave the worker out.
void native_session_resume_skip_worker() {
  const auto home = make_sandbox_home();
  const auto zarnery = home.path() / ".qmr/zarnery";
  driver::fixture_step(driver::make_directories(zarnery), at(357, 33));

  const auto bird = zarnery / "testbird";
  driver::fixture_step(driver::make_directories(bird / "inbox"), at(361, 52));
  driver::fixture_step(driver::write_file(bird / "ready", ""), at(362, 47));
  driver::fixture_step(
      driver::write_file(bird / "info.json",
                         "{\"zarn_id\":\"testbird\",\"pid\":999999,\"mode\":\"listen\","
                         "\"started\":\"2026-01-01T00:00:00Z\",\"session_id\":\"test-session\","
                         "\"state\":\"listener\"}"),
      at(367, 6));

  const auto worker = zarnery / "testbird-w1";
  driver::fixture_step(driver::make_directories(worker / "inbox"), at(371, 52));
  driver::fixture_step(driver::write_file(worker / "ready", ""), at(372, 47));
  driver::fixture_step(
      driver::write_file(worker / "info.json",
                         "{\"zarn_id\":\"testbird-w1\",\"pid\":999999,\"mode\":\"listen\","
                         "\"started\":\"2026-01-01T00:00:00Z\",\"session_id\":\"test-session\","
                         "\"state\":\"working\"}"),
      at(377, 6));

  const auto output =
      expect_run(tool_command(home.path()).arg("session-resume").stdin_bytes("").run(), at(384, 10),
                 "failed to run zarn session-resume");
  const std::string out = decode_lossy(output.out);
  // "testbird" is part of "testbird-w1": the absence check is what tells them apart.
  check_contains(out, "testbird", at(389, 5),
                 "session-resume should include normal perch 'testbird', got: ");
  check_absent(out, "testbird-w1", at(396, 5),
               "session-resume should NOT include worker perch 'testbird-w1', got: ");
}

// ---------------------------------------------------------------------------------------
// Live polling. The poller runs in the background while the scenario delivers; its wait
// is bounded (driver::kBackgroundRunLimit), so a poller that never ends fails the wait.

void native_poll_and_deliver() {
  const auto home = make_sandbox_home();
  auto poller = driver::expect_started(
      driver::start_background_tool(home.path(), {"poll", "p2ptest", "--setup", "--once"}),
      at(421, 10), "failed to spawn poll");
  // The only ordering between the poller's start and the delivery.
  driver::sleep_ms(500);
  const auto delivery = expect_run(tool_command(home.path())
                                       .arg("deliver")
                                       .arg("p2ptest")
                                       .arg("sender")
                                       .stdin_bytes("hello via tcp\n")
                                       .run(),
                                   at(433, 10), "deliver failed");
  check_contains(decode_lossy(delivery.err), "SENT:p2ptest", at(436, 5),
                 "deliver should confirm SENT:p2ptest, got: ");
  const auto polled =
      expect_run(std::move(poller).wait_for_output(), at(445, 10), "failed to wait for poll");
  check_contains(decode_lossy(polled.out), "hello via tcp", at(448, 5),
                 "poll should have received the message, got stdout: ");
}

// A message delivered while no poller runs waits in the perch for the next poll.
void native_spool_fallback() {
  const auto home = make_sandbox_home();
  expect_run(tool_command(home.path()).arg("setup").arg("spooltest").run(), at(615, 10),
             "setup spooltest failed");
  const auto delivery = expect_run(tool_command(home.path())
                                       .arg("deliver")
                                       .arg("spooltest")
                                       .arg("sender2")
                                       .stdin_bytes("spooled message\n")
                                       .run(),
                                   at(624, 10), "deliver to spooltest failed");
  check_status(delivery.exit_code, 0, at(626, 5));
  auto poller = driver::expect_started(
      driver::start_background_tool(home.path(), {"poll", "spooltest", "--once"}), at(638, 10),
      "failed to spawn poll for spool test");
  const auto polled =
      expect_run(std::move(poller).wait_for_output(), at(643, 10), "failed to wait for poll spool");
  driver::check_contains_either(decode_lossy(polled.out), "spooled message", "__REPLY_TO__:sender2",
                                at(648, 5),
                                "poll should have received the spooled message, got stdout: ");
}

// ---------------------------------------------------------------------------------------
// Deferred send. A poller waits on `parent`; a deferred send must leave it waiting and
// silent, the next normal send must wake it within the wake window, and the woken poller
// must hand out both messages. A line reader thread copies the poller's output into a
// shared buffer meanwhile, so the scenario can look at what arrived without ending it.

constexpr int kHeadStartMs = 500;
constexpr int kDeferredWatchMs = 1500;
constexpr auto kWakeWindow = std::chrono::seconds(2);
constexpr auto kPollInterval = std::chrono::milliseconds(100);

// Ends the scenario when the poller can no longer be looked at.
[[noreturn]] void fail_look(const std::error_code& error, suite::SourcePos pos) {
  suite::fail_check(pos, "try_wait failed: " + platform::describe_error_plain(error));
}

void deferred_send_does_not_wake_idle_poll() {
  const auto home = make_sandbox_home();
  auto poller = driver::expect_started(
      driver::start_background_tool(home.path(), {"poll", "parent", "--setup", "--once"}),
      at(486, 10), "failed to spawn poll parent");
  platform::Pipe poller_out = poller.take_stdout();
  driver::check_that(poller_out.is_open(), at(490, 43), "poll stdout missing");
  auto watching = driver::OutputWatch::start(std::move(poller_out), poller.take_stderr());
  if (!watching) driver::fail_run(watching.error(), at(500, 10), "failed to spawn thread");
  driver::OutputWatch& output = watching.value();

  driver::sleep_ms(kHeadStartMs);
  const auto deferred = expect_run(tool_command(home.path())
                                       .arg("send")
                                       .arg("parent")
                                       .arg("notifier")
                                       .arg("--deferred")
                                       .stdin_bytes("DEFERRED_NOTICE\n")
                                       .run(),
                                   at(511, 10), "zarn send --deferred failed");
  check_status(deferred.exit_code, 0, at(512, 5),
               "zarn send --deferred should exit 0; stderr: " + decode_lossy(deferred.err));

  driver::sleep_ms(kDeferredWatchMs);
  const auto early = poller.poll_exit();
  if (!early) fail_look(early.error(), at(534, 19));
  if (const std::optional<std::int32_t> code = early.value()) {
    suite::fail_check(at(529, 13), "poll child exited early after deferred send (status: " +
                                       driver::exit_status_rendering(*code) +
                                       "); stdout captured: " + text::quoted(output.snapshot()));
  }
  const std::string before_wake = output.snapshot();
  driver::check_that(before_wake.find("DEFERRED_NOTICE") == std::string::npos, at(540, 9),
                     "deferred send must not wake idle poll, but stdout contained "
                     "DEFERRED_NOTICE: " +
                         text::quoted(before_wake));

  const auto normal = expect_run(tool_command(home.path())
                                     .arg("send")
                                     .arg("parent")
                                     .arg("notifier")
                                     .stdin_bytes("REAL_MESSAGE\n")
                                     .run(),
                                 at(552, 10), "zarn send failed");
  check_status(normal.exit_code, 0, at(553, 5),
               "zarn send (normal) should exit 0; stderr: " + decode_lossy(normal.err));

  // Woken means seen ended with exit code 0 by a look that starts within the window.
  const auto woken = poller.exit_within(kWakeWindow, kPollInterval);
  if (!woken) fail_look(woken.error(), at(572, 23));
  if (!woken.value()) {
    suite::fail_check(at(580, 9), "normal send did not wake poll within 2 s; captured stdout: " +
                                      text::quoted(output.snapshot()));
  }
  if (const std::int32_t code = *woken.value(); code != 0) {
    suite::fail_check(at(567, 17),
                      "poll should exit successfully; got: " + driver::exit_status_rendering(code));
  }

  const std::string drained = output.snapshot_after_exit();
  driver::check_that(
      drained.find("REAL_MESSAGE") != std::string::npos, at(591, 5),
      "poll must deliver REAL_MESSAGE on normal send; got: " + text::quoted(drained));
  driver::check_that(
      drained.find("DEFERRED_NOTICE") != std::string::npos, at(599, 5),
      "on wake, poll should drain all messages incl. deferred; got: " + text::quoted(drained));
}

// ---------------------------------------------------------------------------------------
// Identity resolution. Without ZARN_SESSION_ID and with a host file naming no id, the
// tool has no identity for the caller: commands acting for it must fail cleanly.

void native_deliver_without_from_arg_resolution_error() {
  const auto home = make_sandbox_home();
  expect_run(tool_command(home.path()).arg("setup").arg("targetid").run(), at(667, 10),
             "setup failed");
  const auto output = expect_run(tool_command(home.path())
                                     .arg("deliver")
                                     .arg("targetid")
                                     .remove_env(kSessionVariable)
                                     .stdin_bytes("test message\n")
                                     .run(),
                                 at(676, 10), "deliver without from failed");
  check_status(output.exit_code, 1, at(678, 5),
               "deliver without from should exit 1 when resolution fails");
  const std::string err = decode_lossy(output.err);
  check_contains(err, "Could not determine your perch", at(684, 5),
                 "deliver without from stderr should contain resolution error, got: ");
  check_contains(err, "zarn send", at(689, 5), "error should contain command hint, got: ");
  (void)tool_command(home.path()).arg("stop").arg("targetid").run();
}

void native_reply_without_my_id_resolution_error() {
  const auto home = make_sandbox_home();
  const auto output = expect_run(tool_command(home.path())
                                     .arg("reply")
                                     .arg("sometarget")
                                     .remove_env(kSessionVariable)
                                     .stdin_bytes("reply body\n")
                                     .run(),
                                 at(741, 10), "reply without my_id failed");
  check_status(output.exit_code, 1, at(743, 5),
               "reply without my_id should exit 1 when resolution fails");
  check_contains(decode_lossy(output.err), "Could not determine your perch", at(749, 5),
                 "reply without my_id should show resolution error, got: ");
}

void native_send_without_from_resolution_error() {
  const auto home = make_sandbox_home();
  const auto output = expect_run(tool_command(home.path())
                                     .arg("send")
                                     .arg("sometarget")
                                     .remove_env(kSessionVariable)
                                     .stdin_bytes("send body\n")
                                     .run(),
                                 at(766, 10), "send without from failed");
  check_status(output.exit_code, 1, at(768, 5),
               "send without from should exit 1 when resolution fails");
  check_contains(decode_lossy(output.err), "Could not determine your perch", at(774, 5),
                 "send without from should show resolution error, got: ");
}

void native_reboot_without_id_resolution_error() {
  const auto home = make_sandbox_home();
  const auto output =
      expect_run(tool_command(home.path()).arg("reboot").remove_env(kSessionVariable).run(),
                 at(789, 10), "reboot without id failed");
  check_status(output.exit_code, 1, at(791, 5),
               "reboot without id should exit 1 when resolution fails");
  check_contains(decode_lossy(output.err), "Could not determine your perch", at(797, 5),
                 "reboot without id should show resolution error, got: ");
}

// ---------------------------------------------------------------------------------------
// Live-agent commands: identity resolution again, and their arguments must never be
// rejected as a usage error of the tool's command-line parser.

void native_live_commune_without_self_id_resolution_error() {
  const auto home = make_sandbox_home();
  const auto output = expect_run(tool_command(home.path())
                                     .arg("live")
                                     .arg("commune")
                                     .arg("hello")
                                     .remove_env(kSessionVariable)
                                     .stdin_bytes("world")
                                     .run(),
                                 at(820, 10), "commune without self_id failed");
  driver::check_absent_both(decode_lossy(output.err), "Usage:", "usage:", at(824, 5),
                            "commune without self_id should not produce parser usage error, got: ");
}

void native_live_commune_with_explicit_id() {
  const auto home = make_sandbox_home();
  expect_run(tool_command(home.path()).arg("setup").arg("communer").run(), at(839, 10),
             "setup failed");
  const auto output = expect_run(tool_command(home.path())
                                     .arg("live")
                                     .arg("commune")
                                     .arg("communer")
                                     .remove_env(kSessionVariable)
                                     .stdin_bytes("my commune message")
                                     .run(),
                                 at(849, 10), "commune with explicit id failed");
  check_absent(decode_lossy(output.err), "Usage:", at(853, 5),
               "commune with explicit id should not produce usage error, got: ");
  (void)tool_command(home.path()).arg("stop").arg("communer").run();
}

void native_live_psyche_download_without_self_id_resolution_error() {
  const auto home = make_sandbox_home();
  const auto output = expect_run(tool_command(home.path())
                                     .arg("live")
                                     .arg("psyche-download")
                                     .remove_env(kSessionVariable)
                                     .run(),
                                 at(871, 10), "psyche-download without self_id failed");
  check_status(output.exit_code, 1, at(873, 5),
               "psyche-download without self_id should exit 1 when resolution fails");
  const std::string err = decode_lossy(output.err);
  check_contains(err, "Could not determine your perch", at(879, 5),
                 "psyche-download without self_id should show resolution error, got: ");
  check_absent(err, "Usage:", at(885, 5),
               "psyche-download should not show parser usage error, got: ");
}

// `true` is the flag of signoff, not an identity: the tool must go on to resolve the
// caller and fail on that, not on its arguments.
void native_live_signoff_with_true_as_first_arg() {
  const auto home = make_sandbox_home();
  const auto output = expect_run(tool_command(home.path())
                                     .arg("live")
                                     .arg("signoff")
                                     .arg("true")
                                     .remove_env(kSessionVariable)
                                     .run(),
                                 at(902, 10), "signoff true failed");
  check_status(output.exit_code, 1, at(904, 5), "signoff true should exit 1 when resolution fails");
  const std::string err = decode_lossy(output.err);
  check_contains(err, "Could not determine your perch", at(910, 5),
                 "signoff true should attempt resolution and show error, got: ");
  check_absent(err, "Usage:", at(916, 5), "signoff true should not show parser usage error, got: ");
}

// ---------------------------------------------------------------------------------------
// The case table

// Every scenario passes when it returns; a failed check raises instead.
template <void (*Scenario)()>
std::optional<std::string> run_scenario() {
  Scenario();
  return std::nullopt;
}

constexpr suite::CaseDescriptor scenario(std::string_view name, std::uint32_t line,
                                         std::uint32_t column, suite::CaseFunction function) {
  suite::CaseDescriptor d;
  d.name = name;
  d.source_file = driver::kScenarioSource;
  d.start_line = d.end_line = line;
  d.start_column = column;
  d.end_column = column + static_cast<std::uint32_t>(name.size());
  d.kind = suite::CaseKind::integration;
  d.function = function;
  return d;
}

#define SCENARIO(name, line) scenario(#name, line, 4, run_scenario<name>)

// In ascending byte-wise order of the names: the order cases are considered and started.
constexpr std::array kCaseTable = {
    SCENARIO(deferred_send_does_not_wake_idle_poll, 466),
    SCENARIO(native_cleanup_session_empty, 219),
    SCENARIO(native_deliver, 249),
    SCENARIO(native_deliver_no_target, 280),
    SCENARIO(native_deliver_with_both_args_backward_compat, 699),
    SCENARIO(native_deliver_without_from_arg_resolution_error, 660),
    SCENARIO(native_list_empty, 59),
    SCENARIO(native_list_one_default_terse, 102),
    SCENARIO(native_list_one_verbose_full, 134),
    SCENARIO(native_live_commune_with_explicit_id, 832),
    SCENARIO(native_live_commune_without_self_id_resolution_error, 809),
    SCENARIO(native_live_psyche_download_without_self_id_resolution_error, 863),
    SCENARIO(native_live_signoff_with_true_as_first_arg, 893),
    SCENARIO(native_poll_and_deliver, 408),
    SCENARIO(native_reboot_without_id_resolution_error, 782),
    SCENARIO(native_reply, 304),
    SCENARIO(native_reply_without_my_id_resolution_error, 732),
    SCENARIO(native_send_without_from_resolution_error, 757),
    SCENARIO(native_session_resume_empty, 234),
    SCENARIO(native_session_resume_skip_worker, 354),
    SCENARIO(native_setup, 164),
    SCENARIO(native_spool_fallback, 607),
    SCENARIO(native_stop_all, 201),
    SCENARIO(native_stop_nonexistent, 184),
};

#undef SCENARIO

// The runner takes the table's order as it is; a misplaced or repeated row would change
// which case runs and reports first.
static_assert(kCaseTable.size() == 24);
static_assert(std::ranges::adjacent_find(kCaseTable, std::ranges::greater_equal{},
                                         &suite::CaseDescriptor::name) == kCaseTable.end(),
              "case names must be unique and in ascending byte-wise order");

}  // namespace

int main(int argc, char** argv) {
  return suite::run_suite(platform::command_line_arguments(argc, argv), kCaseTable);
}
