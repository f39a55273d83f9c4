// The acceptance scenarios of the zarn tool and the case table that runs them. Each one
// runs in a sandbox home of its own and drives the tool under test as a child process.
//
// Reports show positions in this file: a case where its function's name begins, a check
// where its call begins, at(line, column) written on that line; a test holds them all. The
// layout is the file's own (CONTRIBUTING, "Positions"): no line that carries one may move.
// clang-format off
#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "driver/scenario.hpp"
namespace {
using namespace driver;
// A fresh home holding the two files the tool's host leaves there.
SandboxHome sandbox_home() {
    SandboxHome home = new_home().expect(at(19, 35));
    const std::filesystem::path claude_dir = home.path() / ".claude";
    make_directory_tree(claude_dir).expect(at(21, 37));

    // The host's settings name the tool under test twice: as the tool and, with the
    // argument "live", as its live-agent command. Nothing else is configured.
    //
    //     {"env":{"ZARN":"<tool>","LIVE":"<tool> live"},"hooks":{}}
    //
    // The tool reads its own path from there when it starts other processes.
    const std::string settings_doc = settings_text(kZarnExePath);
    write_file(claude_dir / "settings.json", settings_doc).expect(at(30, 60));

    // No live agent has an id yet.
    write_file(claude_dir / "LIVE_AGENT_IDS.json",
               "{"
               "\"ids\":[],\"last_used\":\"\""
               "}")
    .expect(at(37, 6));
    return home;
}

// The tool's identity comes from this variable among others; runs that must find no
// identity remove it, whatever the suite's own environment holds.
constexpr const char* kSessionVariable = "ZARN_SESSION_ID";

// (free lines: they hold every position below where it stands)










// ---------------------------------------------------------------------------------------
// Listing. The listing goes to standard error; standard output must stay empty.
void
   native_list_empty() {
    const auto home = sandbox_home();
    const auto output = tool_command(home.path())
        .arg("list")
        .run()
        .expect(at(64, 10), "failed to run zarn list");

    check_status(output.exit_code, 0, at(66, 5), "list empty should exit 0");

    check_empty(output.out, at(68, 5), "list empty stdout should be empty");

    // The hint for an empty listing.
    const std::string err = text::decode_lossy(output.err);
    check_contains(err, "No online listeners. Pass --all to include offline.", at(72, 5),
                   "list_empty stderr should contain the LIST-05 hint, got: ");
}


// A live perch `id` in the home: an empty inbox, an empty ready marker and an info.json
// naming this process, which runs for as long as the scenario does, so the tool sees a
// listener that is alive.
//
//     <home>/.qmr/zarnery/<id>/inbox/
//     <home>/.qmr/zarnery/<id>/ready
//     <home>/.qmr/zarnery/<id>/info.json
//
// Every step fails the scenario here, with the error of the step that went wrong.
void write_perch_fixture(const std::filesystem::path& home, std::string_view id) {
    const std::filesystem::path perch_at = home / ".qmr/zarnery" / id;
    make_directory_tree(perch_at / "inbox").expect(at(88, 45));
    write_file(perch_at / "ready", "").expect(at(89, 40));

    // The process is this one, so the perch stays alive while the scenario runs; the
    // start time is fixed, and the session is one no scenario resumes.
    const std::string info = perch_info(id);
    rerun_keeps_an_owner(perch_at / "info.json", info);  // a rerun by hand names its shell
    write_file(perch_at / "info.json", info).expect(at(95, 46));
}

// (free lines: they hold every position below where it stands)

// One live perch: the default listing names it tersely, the verbose one in full.
void
   native_list_one_default_terse() {
    const auto home = sandbox_home();
    write_perch_fixture(home.path(), "listone");

    const auto output = tool_command(home.path())
        .arg("list")
        .run()
        .expect(at(109, 10), "failed to run zarn list");

    check_status(output.exit_code, 0, at(111, 5), "list should exit 0");
    const std::string err = text::decode_lossy(output.err);
    check_contains(err, "ACTIVE:listone", at(113, 5),
                   "default list should contain 'ACTIVE:listone', got: ");

    // Neither the pending count nor the perch's info.json belongs in the terse form.

    check_absent(err, "pending=", at(118, 5), "default list must NOT contain 'pending=', got: ");

    // (free lines: they hold every position below where it stands)


    check_absent(err, "\"zarn_id\"", at(123, 5),
                 "default list must NOT contain info.json dump signature '\"zarn_id\"', got: ");
}

// (free lines: they hold every position below where it stands)





void
   native_list_one_verbose_full() {
    const auto home = sandbox_home();
    write_perch_fixture(home.path(), "listvb");

    const auto output = tool_command(home.path())
        .arg("list")
        .arg("--verbose")
        .run()
        .expect(at(142, 10), "failed to run zarn list --verbose");

    check_status(output.exit_code, 0, at(144, 5), "list --verbose should exit 0");
    const std::string err = text::decode_lossy(output.err);
    check_contains(err, "ACTIVE:listvb", at(146, 5),
                   "verbose list should contain 'ACTIVE:listvb', got: ");

    // The verbose form adds the pending count and dumps the perch's info.json.

    check_contains(err, "pending=0", at(151, 5), "verbose list should contain 'pending=0', got: ");

    // (free lines: they hold every position below where it stands)


    check_contains(err, "\"zarn_id\"", at(156, 5),
                   "verbose list should contain info.json dump key '\"zarn_id\"', got: ");
}


// ---------------------------------------------------------------------------------------
// Perch lifecycle
void
   native_setup() {
    const auto home = sandbox_home();
    const auto output = tool_command(home.path())
        .arg("setup")
        .arg("testid")
        .run()
        .expect(at(170, 10), "failed to run zarn setup testid");

    check_status(output.exit_code, 0, at(172, 5), "setup should exit 0");
    const std::string err = text::decode_lossy(output.err);
    check_contains(err, "READY:testid", at(174, 5),
                   "setup stderr should contain 'READY:testid', got: ");

    // The perch is ready once its marker exists.
    // (free lines: they hold every position below where it stands)

    check_exists(home.path() / ".qmr/zarnery/testid/ready", at(180, 5),
                 "home.path().join(\".qmr/zarnery/testid/ready\").exists()");
}
void
   native_stop_nonexistent() {
    const auto home = sandbox_home();
    const auto output = tool_command(home.path())
        .arg("stop")
        .arg("nosuchid")
        .run()
        .expect(at(190, 10), "failed to run zarn stop nosuchid");

    // Stopping a perch that never existed may exit with any code.
    check_contains(text::decode_lossy(output.err), "STOPPED:nosuchid", at(193, 5),
                   "stop_nonexistent stderr should contain 'STOPPED:nosuchid', got: ");
}

// (free lines: they hold every position below where it stands)


void
   native_stop_all() {
    const auto home = sandbox_home();
    const auto output = tool_command(home.path())
        .arg("stop")
        .arg("--all")
        .run()
        .expect(at(207, 10), "failed to run zarn stop --all");

    check_status(output.exit_code, 0, at(209, 5), "stop --all should exit 0");

    check_contains(text::decode_lossy(output.err), "STOPPED:all", at(211, 5),
                   "stop_all stderr should contain 'STOPPED:all', got: ");
}


// ---------------------------------------------------------------------------------------
// Sessions
void
   native_cleanup_session_empty() {
    const auto home = sandbox_home();
    const auto output = tool_command(home.path())
        .arg("cleanup-session")
        .run()
        .expect(at(224, 10), "failed to run zarn cleanup-session");

    check_status(output.exit_code, 0, at(226, 5), "cleanup-session empty should exit 0");
}

// (free lines: they hold every position below where it stands)



void
   native_session_resume_empty() {
    const auto home = sandbox_home();
    const auto output = tool_command(home.path())
        .arg("session-resume")
        .run()
        .expect(at(239, 10), "failed to run zarn session-resume");

    check_status(output.exit_code, 0, at(241, 5), "session-resume empty should exit 0");
}


// ---------------------------------------------------------------------------------------
// Delivery and reply. A `setup` before a delivery is judged only on whether it ran; the
// closing `stop` runs are not judged at all.
void
   native_deliver() {
    const auto home = sandbox_home();

    tool_command(home.path())
        .arg("setup")
        .arg("recvr")
        .run()
        .expect(at(256, 10), "setup recvr failed");

    const auto output = tool_command(home.path())
        .arg("deliver")
        .arg("recvr")
        .arg("senderid")
        .stdin_bytes("hello world\n")
        .run()
        // The message goes in on standard input.
        .expect(at(265, 10), "deliver failed");

    check_status(output.exit_code, 0, at(267, 5), "deliver should exit 0");

    check_contains(text::decode_lossy(output.err), "SENT:recvr", at(269, 5),
                   "deliver stderr should contain 'SENT:recvr', got: ");
    (void)tool_command(home.path()).arg("stop").arg("recvr").run();
}

// (free lines: they hold every position below where it stands)




void
   native_deliver_no_target() {
    const auto home = sandbox_home();
    const auto output = tool_command(home.path())
        .arg("deliver")
        .arg("nosuchid")
        .arg("fromid")
        .stdin_bytes("msg\n")
        .run()
        .expect(at(288, 10), "deliver_no_target failed");

    check_status(output.exit_code, 1, at(290, 5), "deliver to nonexistent should exit 1");

    // No perch of that name: the tool says so.

    // (free lines: they hold every position below where it stands)

    check_contains(text::decode_lossy(output.err), "NO_PERCH:nosuchid", at(296, 5),
                   "deliver_no_target stderr should contain 'NO_PERCH:nosuchid', got: ");
}

// (free lines: they hold every position below where it stands)


void
   native_reply() {
    const auto home = sandbox_home();
    const std::filesystem::path& home_path = home.path();
    tool_command(home_path).arg("setup").arg("replier").run().expect(at(307, 63));
    tool_command(home_path).arg("setup").arg("target").run().expect(at(308, 62));

    // A message to reply to.
    tool_command(home_path)
        .arg("deliver")
        .arg("replier")
        .arg("target")
        .stdin_bytes("original message\n")
        .run()
        .expect(at(317, 10));

    const auto output = tool_command(home_path)
        .arg("reply")
        .arg("target")
        .arg("replier")
        .stdin_bytes("reply body\n")
        .run()
        // The reply's body goes in on standard input.
        .expect(at(326, 10), "reply failed");

    // A reply either goes out or finds nothing to answer; its exit code is not judged.

    check_contains_either(text::decode_lossy(output.err), "REPLIED:", "NO_MESSAGES:", at(330, 5),
                          "reply stderr should contain REPLIED or NO_MESSAGES, got: ");
    (void)tool_command(home_path).arg("stop").arg("replier").run();
    (void)tool_command(home_path).arg("stop").arg("target").run();
}

// (free lines: they hold every position below where it stands)













// ---------------------------------------------------------------------------------------
// A listener perch and a worker perch ("working") of a process that is not the suite's:
// session-resume must name the listener and leave the worker out.
void
   native_session_resume_skip_worker() {
    const auto home = sandbox_home();
    const auto aviary = home.path() / ".qmr/zarnery";  // where the perches are
    make_directory_tree(aviary).expect(at(357, 33));

    // The listener.
    const auto listening_perch = aviary / "testbird";
    make_directory_tree(listening_perch / "inbox").expect(at(361, 52));
    write_file(listening_perch / "ready", "").expect(at(362, 47));
    write_file(listening_perch / "info.json",
               "{\"zarn_id\":\"testbird\",\"pid\":999999,\"mode\":\"listen\","
               "\"started\":\"2026-01-01T00:00:00Z\",\"session_id\":\"test-session\","
               "\"state\":\"listener\"}")
    .expect(at(367, 6));

    // The worker, named after the listener.
    const auto worker_perch_w1 = aviary / "testbird-w1";
    make_directory_tree(worker_perch_w1 / "inbox").expect(at(371, 52));
    write_file(worker_perch_w1 / "ready", "").expect(at(372, 47));
    write_file(worker_perch_w1 / "info.json",
               "{\"zarn_id\":\"testbird-w1\",\"pid\":999999,\"mode\":\"listen\","
               "\"started\":\"2026-01-01T00:00:00Z\",\"session_id\":\"test-session\","
               "\"state\":\"working\"}")
    .expect(at(377, 6));

    // An empty standard input: the tool asks nothing of the caller.
    const auto output = tool_command(home.path())
        .arg("session-resume")
        .stdin_bytes("")
        .run()
        .expect(at(384, 10), "failed to run zarn session-resume");

    const std::string out = text::decode_lossy(output.out);
    // "testbird" is part of "testbird-w1": the absence check is what tells them apart.

    check_contains(out, "testbird", at(389, 5),
                   "session-resume should include normal perch 'testbird', got: ");

    // (free lines: they hold every position below where it stands)



    check_absent(out, "testbird-w1", at(396, 5),
                 "session-resume should NOT include worker perch 'testbird-w1', got: ");
}

// (free lines: they hold every position below where it stands)



// ---------------------------------------------------------------------------------------
// Live polling. The poller runs in the background while the scenario delivers; its wait
// is bounded (kBackgroundRunLimit), so a poller that never ends fails the wait.
void
   native_poll_and_deliver() {
    const auto home = sandbox_home();

    // (free lines: they hold every position below where it stands)







    // The poller sets its perch up, takes one message and ends.
    auto poller = start_background_tool(home.path(), {"poll", "p2ptest", "--setup", "--once"})
        .expect(at(421, 10), "failed to spawn poll");

    // A head start, then the perch the poller makes itself, for which a busy machine
    // may need longer: a tool that never makes it fails at the delivery.
    sleep_ms(500);
    wait_for_file(home.path() / ".qmr/zarnery/p2ptest/ready", kPerchReadyLimit);
    const auto delivery = tool_command(home.path())
        .arg("deliver")
        .arg("p2ptest")
        .arg("sender")
        .stdin_bytes("hello via tcp\n")
        .run()
        .expect(at(433, 10), "deliver failed");
    // (free lines: they hold every position below where it stands)

    check_contains(text::decode_lossy(delivery.err), "SENT:p2ptest", at(436, 5),
                   "deliver should confirm SENT:p2ptest, got: ");

    // (free lines: they hold every position below where it stands)


    // The poller ends by itself once the message is in.
    const auto polled = std::move(poller)
        .wait_for_output()
        .expect(at(445, 10), "failed to wait for poll");
    // (free lines: they hold every position below where it stands)

    check_contains(text::decode_lossy(polled.out), "hello via tcp", at(448, 5),
                   "poll should have received the message, got stdout: ");
}


// ---------------------------------------------------------------------------------------
// Deferred send. A poller waits on `parent`; a deferred send must leave it waiting and
// silent, the next normal send must wake it within the wake window, and the woken poller
// must hand out both messages.
constexpr int kHeadStartMs = 500;
constexpr int kDeferredWatchMs = 1500;
constexpr auto kWakeWindow = std::chrono::seconds(2);
constexpr auto kPollInterval = std::chrono::milliseconds(100);
// (free lines: they hold every position below where it stands)



void
   deferred_send_does_not_wake_idle_poll() {
    const auto home = sandbox_home();

    // The scenario in three steps, each with what the poller must show:
    //   1. a poller waits on `parent`, given a head start and its perch so that it listens;
    //   2. a deferred send leaves it waiting, and silent, for the watch;
    //   3. the next normal send wakes it within the wake window, and it hands
    //      out the normal message and the deferred one.
    // A line reader copies its output meanwhile, so that the scenario can look at
    // what arrived without ending it.

    // (free lines: they hold every position below where it stands)






    // The poller sets its perch up and waits for one normal message.
    auto poller = start_background_tool(home.path(), {"poll", "parent", "--setup", "--once"})
        .expect(at(486, 10), "failed to spawn poll parent");

    // A line reader thread copies the poller's output into a shared buffer, so the
    // scenario can look at what arrived without ending it.
    platform::Pipe poller_stdout = poller.expect_stdout(at(490, 43), "poll stdout missing");

    // (free lines: they hold every position below where it stands)






    OutputWatch output = poller.watch_output(std::move(poller_stdout))
        .expect(at(500, 10), "failed to spawn thread");
    // A head start, then its perch (as in native_poll_and_deliver).
    sleep_ms(kHeadStartMs);
    wait_for_file(home.path() / ".qmr/zarnery/parent/ready", kPerchReadyLimit);
    const auto deferred = tool_command(home.path())
        .arg("send")
        .arg("parent")
        .arg("notifier")
        .arg("--deferred")
        .stdin_bytes("DEFERRED_NOTICE\n")
        .run()
        .expect(at(511, 10), "zarn send --deferred failed");
    check_status(deferred.exit_code, 0, at(512, 5),
                 "zarn send --deferred should exit 0; stderr: " + text::decode_lossy(deferred.err));

    // (free lines: they hold every position below where it stands)








    // A deferred send leaves the poller waiting: one look, without waiting.
    sleep_ms(kDeferredWatchMs);
    const auto glimpse = poller.poll_exit();
    if (glimpse) {
        if (const std::optional<std::int32_t> code = glimpse.value()) {
            suite::fail_check(at(529, 13), "poll child exited early after deferred send (status: " +
                                               exit_status_rendering(*code) + "); stdout captured: " +
                                               text::quoted(output.snapshot()));
        }
    }
    if (!glimpse) fail_look(glimpse.error(), at(534, 19));

    // ... and silent.
    const std::string before_wake = output.snapshot();

    if (before_wake.find("DEFERRED_NOTICE") != std::string::npos) {
        suite::fail_check(at(540, 9), "deferred send must not wake idle poll, but stdout contained "
                                      "DEFERRED_NOTICE: " + text::quoted(before_wake));
    }
    // (free lines: they hold every position below where it stands)

    // The next normal send wakes it.
    const auto normal = tool_command(home.path())
        .arg("send")
        .arg("parent")
        .arg("notifier")
        .stdin_bytes("REAL_MESSAGE\n")
        .run()
        .expect(at(552, 10), "zarn send failed");
    check_status(normal.exit_code, 0, at(553, 5),
                 "zarn send (normal) should exit 0; stderr: " + text::decode_lossy(normal.err));

    // Woken means seen ended with exit code 0 by a look that starts within the window.
    const auto wake_result = poller.exit_within(kWakeWindow, kPollInterval);
    if (wake_result) {
        if (const std::optional<std::int32_t> code = wake_result.value()) {
            if (*code != 0) {

                // (free lines: they hold every position below where it stands)




                suite::fail_check(at(567, 17),
                                  "poll should exit successfully; got: " + exit_status_rendering(*code));
            }
        }
    }
    if (!wake_result) fail_look(wake_result.error(), at(572, 23));

    // (free lines: they hold every position below where it stands)



    // Not ended within the window: the poller was killed.
    if (!wake_result.value()) {
        suite::fail_check(at(580, 9), "normal send did not wake poll within 2 s; captured stdout: " +
                                          text::quoted(output.snapshot()));
    }

    // Woken, it hands out the normal message and the deferred one.
    const std::string drained = output.snapshot_after_exit();

    // (free lines: they hold every position below where it stands)



    check_that(drained.find("REAL_MESSAGE") != std::string::npos, at(591, 5),
               "poll must deliver REAL_MESSAGE on normal send; got: " + text::quoted(drained));

    // (free lines: they hold every position below where it stands)




    check_that(drained.find("DEFERRED_NOTICE") != std::string::npos, at(599, 5),
               "on wake, poll should drain all messages incl. deferred; got: " + text::quoted(drained));
}

// (free lines: they hold every position below where it stands)

// A message delivered while no poller runs waits in the perch for the next poll.
void
   native_spool_fallback() {
    const auto home = sandbox_home();

    tool_command(home.path())
        .arg("setup")
        .arg("spooltest")
        .run()
        // A perch that nobody polls yet.
        .expect(at(615, 10), "setup spooltest failed");
    // (free lines: they hold every position below where it stands)

    const auto delivery = tool_command(home.path())
        .arg("deliver")
        .arg("spooltest")
        .arg("sender2")
        .stdin_bytes("spooled message\n")
        .run()
        .expect(at(624, 10), "deliver to spooltest failed");

    check_status(delivery.exit_code, 0, at(626, 5));

    // (free lines: they hold every position below where it stands)







    // The next poll hands the spooled message out.
    auto poller = start_background_tool(home.path(), {"poll", "spooltest", "--once"})
        .expect(at(638, 10), "failed to spawn poll for spool test");
    // (free lines: they hold every position below where it stands)

    const auto polled = std::move(poller)
        .wait_for_output()
        .expect(at(643, 10), "failed to wait for poll spool");

    // (free lines: they hold every position below where it stands)

    // The message itself, or at least the line that names whom to reply to.
    check_contains_either(text::decode_lossy(polled.out), "spooled message", "__REPLY_TO__:sender2", at(648, 5),
                          "poll should have received the spooled message, got stdout: ");
}

// (free lines: they hold every position below where it stands)



// ---------------------------------------------------------------------------------------
// Identity resolution. Without ZARN_SESSION_ID and with a host file naming no id, the
// tool has no identity for the caller: commands acting for it must fail cleanly.
void
   native_deliver_without_from_arg_resolution_error() {
    const auto home = sandbox_home();

    tool_command(home.path())
        .arg("setup")
        .arg("targetid")
        .run()
        .expect(at(667, 10), "setup failed");

    const auto output = tool_command(home.path())
        .arg("deliver")
        .arg("targetid")
        .remove_env(kSessionVariable)
        .stdin_bytes("test message\n")
        .run()
        // No sender named, none to find.
        .expect(at(676, 10), "deliver without from failed");

    check_status(output.exit_code, 1, at(678, 5),
                 "deliver without from should exit 1 when resolution fails");
    const std::string err = text::decode_lossy(output.err);
    // (free lines: they hold every position below where it stands)

    // The error says what is missing and how to name a sender.
    check_contains(err, "Could not determine your perch", at(684, 5),
                   "deliver without from stderr should contain resolution error, got: ");

    // (free lines: they hold every position below where it stands)

    check_contains(err, "zarn send", at(689, 5), "error should contain command hint, got: ");
    (void)tool_command(home.path()).arg("stop").arg("targetid").run();
}

// (free lines: they hold every position below where it stands)



// With both the target and the sender named, delivery works as it always did.
void
   native_deliver_with_both_args_backward_compat() {
    const auto home = sandbox_home();
    tool_command(home.path())
        .arg("setup")
        .arg("recvbc")
        .run()
        .expect(at(705, 10), "setup failed");

    const auto output = tool_command(home.path())
        .arg("deliver")
        .arg("recvbc")
        .arg("frombc")
        .stdin_bytes("compat test\n")
        .run()
        // The message goes in on standard input.
        .expect(at(714, 10), "deliver with both args failed");

    check_status(output.exit_code, 0, at(716, 5), "deliver with both args should exit 0");

    // Delivered, as a delivery with both names always was.

    // (free lines: they hold every position below where it stands)

    check_contains(text::decode_lossy(output.err), "SENT:recvbc", at(722, 5),
                   "deliver with both args should succeed, got: ");
    (void)tool_command(home.path()).arg("stop").arg("recvbc").run();
}

// (free lines: they hold every position below where it stands)



void
   native_reply_without_my_id_resolution_error() {
    const auto home = sandbox_home();
    const auto output = tool_command(home.path())
        .arg("reply")
        .arg("sometarget")
        .remove_env(kSessionVariable)
        .stdin_bytes("reply body\n")
        .run()
        // No perch of the caller's to reply from.
        .expect(at(741, 10), "reply without my_id failed");

    check_status(output.exit_code, 1, at(743, 5),
                 "reply without my_id should exit 1 when resolution fails");

    // (free lines: they hold every position below where it stands)


    check_contains(text::decode_lossy(output.err), "Could not determine your perch", at(749, 5),
                   "reply without my_id should show resolution error, got: ");
}

// (free lines: they hold every position below where it stands)


void
   native_send_without_from_resolution_error() {
    const auto home = sandbox_home();
    const auto output = tool_command(home.path())
        .arg("send")
        .arg("sometarget")
        .remove_env(kSessionVariable)
        .stdin_bytes("send body\n")
        .run()
        // No sender named, none to find.
        .expect(at(766, 10), "send without from failed");

    check_status(output.exit_code, 1, at(768, 5),
                 "send without from should exit 1 when resolution fails");

    // (free lines: they hold every position below where it stands)


    check_contains(text::decode_lossy(output.err), "Could not determine your perch", at(774, 5),
                   "send without from should show resolution error, got: ");
}

// (free lines: they hold every position below where it stands)


void
   native_reboot_without_id_resolution_error() {
    const auto home = sandbox_home();
    const auto output = tool_command(home.path())
        .arg("reboot")
        .remove_env(kSessionVariable)
        .run()
        // No perch named, none to find.
        .expect(at(789, 10), "reboot without id failed");

    check_status(output.exit_code, 1, at(791, 5),
                 "reboot without id should exit 1 when resolution fails");

    // (free lines: they hold every position below where it stands)


    check_contains(text::decode_lossy(output.err), "Could not determine your perch", at(797, 5),
                   "reboot without id should show resolution error, got: ");
}

// (free lines: they hold every position below where it stands)



// ---------------------------------------------------------------------------------------
// Live-agent commands: identity resolution again, and their arguments must never be
// rejected as a usage error of the tool's command-line parser.
void
   native_live_commune_without_self_id_resolution_error() {
    const auto home = sandbox_home();

    const auto output = tool_command(home.path())
        .arg("live")
        .arg("commune")
        .arg("hello")
        .remove_env(kSessionVariable)
        .stdin_bytes("world")
        .run()
        // Whatever the outcome, it is not one of the parser's.
        .expect(at(820, 10), "commune without self_id failed");

    // (free lines: they hold every position below where it stands)

    check_absent_both(text::decode_lossy(output.err), "Usage:", "usage:", at(824, 5),
                      "commune without self_id should not produce parser usage error, got: ");
}

// (free lines: they hold every position below where it stands)


void
   native_live_commune_with_explicit_id() {
    const auto home = sandbox_home();

    tool_command(home.path())
        .arg("setup")
        .arg("communer")
        .run()
        .expect(at(839, 10), "setup failed");

    const auto output = tool_command(home.path())
        .arg("live")
        .arg("commune")
        .arg("communer")
        .remove_env(kSessionVariable)
        .stdin_bytes("my commune message")
        .run()
        // The perch is named, so nothing needs resolving.
        .expect(at(849, 10), "commune with explicit id failed");

    // (free lines: they hold every position below where it stands)

    check_absent(text::decode_lossy(output.err), "Usage:", at(853, 5),
                 "commune with explicit id should not produce usage error, got: ");
    (void)tool_command(home.path()).arg("stop").arg("communer").run();
}

// (free lines: they hold every position below where it stands)



void
   native_live_psyche_download_without_self_id_resolution_error() {
    const auto home = sandbox_home();

    const auto output = tool_command(home.path())
        .arg("live")
        .arg("psyche-download")
        .remove_env(kSessionVariable)
        .run()
        .expect(at(871, 10), "psyche-download without self_id failed");

    check_status(output.exit_code, 1, at(873, 5),
                 "psyche-download without self_id should exit 1 when resolution fails");
    const std::string err = text::decode_lossy(output.err);

    // (free lines: they hold every position below where it stands)

    check_contains(err, "Could not determine your perch", at(879, 5),
                   "psyche-download without self_id should show resolution error, got: ");

    // (free lines: they hold every position below where it stands)


    check_absent(err, "Usage:", at(885, 5),
                 "psyche-download should not show parser usage error, got: ");
}


// `true` is the flag of signoff, not an identity: the tool must go on to resolve the
// caller and fail on that, not on its arguments.
void
   native_live_signoff_with_true_as_first_arg() {
    const auto home = sandbox_home();

    const auto output = tool_command(home.path())
        .arg("live")
        .arg("signoff")
        .arg("true")
        .remove_env(kSessionVariable)
        .run()
        .expect(at(902, 10), "signoff true failed");

    check_status(output.exit_code, 1, at(904, 5), "signoff true should exit 1 when resolution fails");
    const std::string err = text::decode_lossy(output.err);

    // (free lines: they hold every position below where it stands)


    check_contains(err, "Could not determine your perch", at(910, 5),
                   "signoff true should attempt resolution and show error, got: ");

    // (free lines: they hold every position below where it stands)


    check_absent(err, "Usage:", at(916, 5), "signoff true should not show parser usage error, got: ");
}

// ---------------------------------------------------------------------------------------
// The case table

// Every scenario passes when it returns; a failed check raises instead, and the tool runs
// it made then follow its failure report when transcripts are on.
template <void (*Scenario)()>
std::optional<std::string> run_scenario() {
    const CaseRecording recording;
    Scenario();
    return std::nullopt;
}

constexpr suite::CaseDescriptor scenario(std::string_view name, std::uint32_t line,
                                         std::uint32_t column, suite::CaseFunction function) {
    suite::CaseDescriptor d;
    d.name = name;
    d.source_file = kScenarioSource;
    d.start_line = d.end_line = line;
    d.start_column = column;
    d.end_column = column + static_cast<std::uint32_t>(name.size());
    d.kind = suite::CaseKind::integration;
    d.function = function;
    return d;
}

// A case starts where its function's name does: on its line, after the three spaces that
// follow the type on the line above.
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
    return suite::run_suite(platform::command_line_arguments(argc, argv), kCaseTable, kCaseSupport);
}
