// poll: hands out a perch's messages, waiting for them when there are none.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "zarn/commands.hpp"
#include "zarn/console.hpp"
#include "zarn/fault.hpp"
#include "zarn/files.hpp"
#include "zarn/mailbox.hpp"
#include "zarn/os.hpp"
#include "zarn/perch_actions.hpp"
#include "zarn/perch_id.hpp"

namespace zarn {

namespace fs = std::filesystem;

namespace {

// How often a waiting poller makes sure its perch still exists, for systems that do not
// report the removal of a watched directory.
constexpr std::chrono::seconds kPerchCheckInterval{1};

// Whether the messages were waiting when the poller started or arrived while it waited.
enum class Arrival { stored, woken };

// Only a normal message ends a wait: deferred ones go out with it, never alone.
bool deferred_end_a_wait() {
  return fault(Fault::deferred_wakes) || fault(Fault::deferred_printed_at_once);
}

// What a message looks like on standard output, or nothing for one a fault of the test
// double drops.
std::optional<std::string> printed_form(const Message& message, Arrival arrival) {
  const bool woken = arrival == Arrival::woken;
  if (woken && message.deferred && fault(Fault::poll_drop_deferred)) return std::nullopt;
  if (woken && !message.deferred && fault(Fault::poll_only_deferred)) return std::nullopt;
  if (fault(Fault::poll_silent)) return std::nullopt;
  if (!woken && fault(Fault::poll_stored_bare)) return "(a stored message)\n";
  std::string text = message.body;
  if (!text.ends_with('\n')) text += '\n';
  return text + "__REPLY_TO__:" + message.from + "\n";
}

bool is_normal(const ClaimedMessage& claimed) {
  return !claimed.message.deferred;
}

// Writes the messages out one at a time, each released once it is flushed. When output
// fails, the message being written and those after it go back to the inbox (waking
// another poller for them) and the error goes on to the caller.
void hand_out(const fs::path& perch, const std::vector<ClaimedMessage>& messages, Arrival arrival) {
  for (auto next = messages.begin(); next != messages.end(); ++next) {
    try {
      if (const auto text = printed_form(next->message, arrival)) write_bytes(Stream::out, *text);
      flush_output();
    } catch (...) {
      const std::vector<ClaimedMessage> unsent(next, messages.end());
      return_messages(unsent);
      try {
        if (std::ranges::any_of(unsent, is_normal)) wake_poller(perch);
      } catch (const fs::filesystem_error&) {
        // The perch was stopped meanwhile: no poller to wake. The output error is the news.
      }
      throw;
    }
    release_message(*next);
  }
}

// Claims what waits in the perch and hands it out when a normal message is among it
// (deferred messages go back otherwise). Answers what was handed out, if anything.
std::optional<std::vector<ClaimedMessage>> hand_out_if_due(const fs::path& perch, Arrival arrival) {
  if (!deferred_end_a_wait() && !normal_message_waiting(perch)) return std::nullopt;
  Claim claim = claim_messages(perch);
  for (const SetAside& file : claim.set_aside) {
    say(Stream::err, "zarn: warning: " + utf8_text(file.from) +
                         " is not a message zarn can read; moved it to " + utf8_text(file.to));
  }
  const bool due = deferred_end_a_wait() || std::ranges::any_of(claim.messages, is_normal);
  if (!due) {
    // Only deferred messages: another poller took the normal one first, or it was no message.
    return_messages(claim.messages);
    return std::nullopt;
  }
  if (claim.messages.empty()) return std::nullopt;
  hand_out(perch, claim.messages, arrival);
  return std::move(claim.messages);
}

// A broken poller that lets go of its output and lives on without doing anything.
int close_output_and_sleep() {
  std::freopen(os::null_device(), "wb", stdout);
  std::freopen(os::null_device(), "wb", stderr);
  std::this_thread::sleep_for(std::chrono::seconds(90));
  return 0;
}

// A poller that writes more diagnostics than a pipe holds before it does its work.
void flood_standard_error() {
  const std::string line = std::string(1023, 'e') + "\n";
  for (int i = 0; i < 8 * 1024; ++i)
    write_bytes(Stream::err, line);
  flush_output();
}

// A poller that reads the standard input it inherited before it does its work.
void read_a_line_of_input() {
  char line[256];
  (void)std::fgets(line, sizeof line, stdin);
}

}  // namespace

int poll_command(const Context& context, const Args& args) {
  if (fault(Fault::poll_closes_pipes)) return close_output_and_sleep();
  if (fault(Fault::daemon_on_poll)) os::start_daemon_copy("ZARN_DOUBLE_FAULT", "daemon");
  if (fault(Fault::poll_reads_input)) read_a_line_of_input();
  const std::string& id = args.positional.front();
  require_perch_id(id);
  if (args.has("--setup")) set_up_perch(context, id);
  if (!context.zarnery.has_perch(id)) throw CommandError(kExitFailure, "NO_PERCH:" + id);
  if (fault(Fault::poll_floods_stderr)) flood_standard_error();
  const bool once = args.has("--once");
  const auto perch = context.zarnery.perch(id);
  os::report_broken_pipes_as_errors();

  // Watch first, then look: a wake-up that comes after the look is never missed.
  os::DirectoryWatch watch(wake_directory(perch));
  clear_wake_ups(perch);
  if (!fault(Fault::poll_ignores_stored) && hand_out_if_due(perch, Arrival::stored) && once)
    return 0;
  for (;;) {
    const auto event = watch.wait(kPerchCheckInterval);
    if (event == os::DirectoryWatch::Event::gone || !context.zarnery.has_perch(id)) {
      say(Stream::err, "STOPPED:" + id);
      return 0;
    }
    if (event == os::DirectoryWatch::Event::timed_out) continue;
    clear_wake_ups(perch);
    const auto woken = hand_out_if_due(perch, Arrival::woken);
    if (!woken) continue;  // nothing due, or another poller took it
    if (fault(Fault::deferred_printed_at_once) && std::ranges::none_of(*woken, is_normal)) continue;
    if (fault(Fault::poll_exit_1_on_wake)) return kExitFailure;
    if (once) return 0;
  }
}

}  // namespace zarn
