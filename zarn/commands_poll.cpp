// poll: hands out a perch's messages, waiting for them when there are none.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "zarn/commands.hpp"
#include "zarn/console.hpp"
#include "zarn/fault.hpp"
#include "zarn/fault_boundary.hpp"
#include "zarn/fault_decisions.hpp"
#include "zarn/files.hpp"
#include "zarn/mailbox.hpp"
#include "zarn/os.hpp"
#include "zarn/perch_actions.hpp"
#include "zarn/perch_id.hpp"
#include "zarn/text.hpp"

namespace zarn {

namespace fs = std::filesystem;

namespace {

// How often a waiting poller looks at its inbox without being woken: a sender that stored
// its message but could not wake anyone is served within this time. It is also how often
// the poller makes sure its perch still exists, for systems that do not report the removal
// of a watched directory.
constexpr std::chrono::milliseconds kRescanInterval{250};

constexpr std::string_view kReplyMarker = "__REPLY_TO__:";

// Whether the messages were waiting when the poller started or arrived while it waited.
enum class Arrival { stored, woken };

// The body with one more backslash before every line that reads as the reply marker after
// any backslashes, so that only zarn's own marker line starts with the marker: a reader
// that finds such a line takes one backslash away to get the body's line.
std::string quote_reply_markers(std::string_view body) {
  std::string quoted;
  for (std::size_t line = 0; line < body.size();) {
    const std::size_t end = std::min(body.find('\n', line), body.size());
    const std::string_view text = body.substr(line, end - line);
    const std::size_t backslashes = std::min(text.find_first_not_of('\\'), text.size());
    if (text.substr(backslashes).starts_with(kReplyMarker)) quoted += '\\';
    quoted += body.substr(line, end + 1 - line);
    line = end + 1;
  }
  return quoted;
}

// What a message looks like on standard output: its body, then the marker line naming its
// sender.
std::string printed_form(const Message& message) {
  std::string text = quote_reply_markers(message.body);
  if (!text.ends_with('\n')) text += '\n';
  text += std::string(kReplyMarker) + message.from + "\n";
  return os::output_is_terminal() ? terminal_safe(text) : text;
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
      const auto text =
          message_as_printed(next->message, arrival == Arrival::woken, printed_form(next->message));
      if (text) write_bytes(Stream::out, *text);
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

// Says what a claim found that is no message: each file moved aside, and each file that had
// to stay in the inbox once per run (every rescan finds it again).
void report_no_messages(const Claim& claim, std::set<fs::path>& skipped_before) {
  for (const SetAside& file : claim.set_aside) {
    say(Stream::err, "zarn: warning: " + shown(utf8_text(file.from)) + " " + file.problem +
                         "; moved it to " + shown(utf8_text(file.to)));
  }
  for (const Skipped& file : claim.skipped) {
    if (!skipped_before.insert(file.file).second) continue;
    say(Stream::err, "zarn: warning: " + shown(utf8_text(file.file)) + " " + file.problem +
                         ", and " + file.reason + "; skipping it");
  }
}

// Claims what waits in the perch and hands it out when a normal message is among it
// (deferred messages go back otherwise). Answers what was handed out, if anything.
std::optional<std::vector<ClaimedMessage>> hand_out_if_due(const fs::path& perch, Arrival arrival,
                                                           std::set<fs::path>& skipped_before) {
  if (!deferred_alone_due() && !normal_message_waiting(perch)) return std::nullopt;
  Claim claim = claim_messages(perch);
  report_no_messages(claim, skipped_before);
  const bool due = deferred_alone_due() || std::ranges::any_of(claim.messages, is_normal);
  if (!due) {
    // Only deferred messages: another poller took the normal one first, or it was no message.
    return_messages(claim.messages);
    return std::nullopt;
  }
  if (claim.messages.empty()) return std::nullopt;
  hand_out(perch, claim.messages, arrival);
  return std::move(claim.messages);
}

// A poller that writes more diagnostics than a pipe holds before it does its work.
void flood_standard_error() {
  const std::string line = std::string(1023, 'e') + "\n";
  for (int i = 0; i < 8 * 1024; ++i)
    write_bytes(Stream::err, line);
  flush_output();
}

}  // namespace

int poll_command(const Context& context, const Args& args) {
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
  std::set<fs::path> skipped_before;
  if (takes_stored_messages() && hand_out_if_due(perch, Arrival::stored, skipped_before) && once)
    return 0;
  for (;;) {
    const auto event = watch.wait(kRescanInterval);
    if (event == os::DirectoryWatch::Event::gone || !context.zarnery.has_perch(id)) {
      say(Stream::err, "STOPPED:" + id);
      return 0;
    }
    if (event == os::DirectoryWatch::Event::timed_out && !rescans_unwoken()) continue;
    if (event == os::DirectoryWatch::Event::changed) clear_wake_ups(perch);
    const auto woken = hand_out_if_due(perch, Arrival::woken, skipped_before);
    if (!woken) continue;  // nothing due, or another poller took it
    const AfterWokenBatch next = after_woken_batch(std::ranges::none_of(*woken, is_normal));
    if (next == AfterWokenBatch::exit_1) return kExitFailure;
    if (next == AfterWokenBatch::as_usual && once) return 0;
  }
}

}  // namespace zarn
