// poll: hands out a perch's messages, waiting for them when there are none.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "zarn/commands.hpp"
#include "zarn/console.hpp"
#include "zarn/fault.hpp"
#include "zarn/mailbox.hpp"
#include "zarn/os.hpp"
#include "zarn/perch_actions.hpp"
#include "zarn/perch_id.hpp"

namespace zarn {

namespace {

// How often a waiting poller makes sure its perch still exists, for systems that do not
// report the removal of a watched directory.
constexpr std::chrono::seconds perch_check_interval{1};

// Whether the messages were waiting when the poller started or arrived while it waited.
enum class Arrival { stored, woken };

void hand_out(const std::vector<Message>& messages, Arrival arrival) {
  const bool woken = arrival == Arrival::woken;
  for (const Message& message : messages) {
    if (woken && message.deferred && fault(Fault::poll_drop_deferred)) continue;
    if (woken && !message.deferred && fault(Fault::poll_only_deferred)) continue;
    if (fault(Fault::poll_silent)) continue;
    if (!woken && fault(Fault::poll_stored_bare)) {
      say(Stream::out, "(a stored message)");
      continue;
    }
    write_bytes(Stream::out, message.body);
    if (!message.body.ends_with('\n')) write_bytes(Stream::out, "\n");
    say(Stream::out, "__REPLY_TO__:" + message.from);
  }
  flush_output();
}

}  // namespace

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

int poll_command(const Context& context, const Args& args) {
  if (fault(Fault::poll_closes_pipes)) return close_output_and_sleep();
  const std::string& id = args.positional.front();
  require_perch_id(id);
  if (args.has("--setup")) set_up_perch(context, id);
  if (!context.zarnery.has_perch(id)) throw CommandError(exit_failure, "NO_PERCH:" + id);
  if (fault(Fault::poll_floods_stderr)) flood_standard_error();
  const bool once = args.has("--once");
  const auto perch = context.zarnery.perch(id);

  // Watch first, then look: a wake-up that comes after the look is never missed.
  os::DirectoryWatch watch(wake_directory(perch));
  clear_wake_ups(perch);
  if (auto stored =
          fault(Fault::poll_ignores_stored) ? std::vector<Message>{} : claim_messages(perch);
      !stored.empty()) {
    hand_out(stored, Arrival::stored);
    if (once) return 0;
  }
  for (;;) {
    const auto event = watch.wait(perch_check_interval);
    if (event == os::DirectoryWatch::Event::gone || !context.zarnery.has_perch(id)) {
      say(Stream::err, "STOPPED:" + id);
      return 0;
    }
    if (event == os::DirectoryWatch::Event::timed_out) continue;
    clear_wake_ups(perch);
    const auto woken = claim_messages(perch);
    if (woken.empty()) continue;  // another poller took them
    hand_out(woken, Arrival::woken);
    if (fault(Fault::deferred_printed_at_once) && std::ranges::all_of(woken, &Message::deferred))
      continue;
    if (fault(Fault::poll_exit_1_on_wake)) return exit_failure;
    if (once) return 0;
  }
}

}  // namespace zarn
