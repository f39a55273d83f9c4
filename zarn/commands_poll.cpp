// poll: hands out a perch's messages, waiting for them when there are none.
#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "zarn/commands.hpp"
#include "zarn/files.hpp"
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

// Every line break a reader may split lines at, not only the line feed: a terminal at a
// carriage return, text libraries at VT, FF, the information separators FS, GS and RS, NEL
// and the Unicode line and paragraph separators. README and the usage text list the same.
constexpr std::string_view kLineBreaks[] = {
    "\n", "\r", "\v", "\f", "\x1C", "\x1D", "\x1E", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};

// Whether a byte starts one of kLineBreaks, so that a body is scanned at the speed of a copy.
constexpr std::array<bool, 256> kBreakStarts = [] {
  std::array<bool, 256> starts{};
  for (const std::string_view line_break : kLineBreaks)
    starts[static_cast<unsigned char>(line_break.front())] = true;
  return starts;
}();

// The length of the line break that starts at `body[at]`, or 0.
std::size_t line_break_at(std::string_view body, std::size_t at) {
  if (!kBreakStarts[static_cast<unsigned char>(body[at])]) return 0;
  const std::string_view rest = body.substr(at);
  for (const std::string_view line_break : kLineBreaks) {
    if (rest.starts_with(line_break)) return line_break.size();
  }
  return 0;
}

// Appends the body with one more backslash before every line that reads as the reply marker
// after any backslashes, so that only zarn's own marker line starts with the marker: a reader
// that finds such a line takes one backslash away to get the body's line. Copied a line at a
// time, so that a body of many megabytes takes little longer than copying it.
void append_quoted(std::string& text, std::string_view body) {
  for (std::size_t line = 0;;) {
    std::size_t end = line;  // of the line, where its line break starts
    std::size_t line_break = 0;
    while (end < body.size() && (line_break = line_break_at(body, end)) == 0)
      ++end;
    const std::string_view whole = body.substr(line, end + line_break - line);
    const std::size_t backslashes = std::min(whole.find_first_not_of('\\'), whole.size());
    if (whole.substr(backslashes).starts_with(kReplyMarker)) text += '\\';
    text += whole;
    if (end == body.size()) return;
    line = end + line_break;
  }
}

// What a message looks like on standard output: its body, then the marker line naming its
// sender.
std::string printed_form(const Message& message, bool on_a_terminal) {
  std::string text;
  // Room for the quotes of a few lines as well: a body is copied once.
  text.reserve(message.body.size() + kReplyMarker.size() + message.from.size() + 64);
  append_quoted(text, message.body);
  if (!text.ends_with('\n')) text += '\n';
  text += kReplyMarker;
  text += message.from;
  text += '\n';
  return on_a_terminal ? terminal_safe(text) : text;
}

bool is_normal(const ClaimedMessage& claimed) {
  return !claimed.message.deferred;
}

// Puts back the messages not handed out, waking another poller for them.
void put_back(PerchStore& store, std::string_view id, const std::vector<ClaimedMessage>& unsent) {
  store.give_back(unsent);
  try {
    if (std::ranges::any_of(unsent, is_normal)) store.wake(id);
  } catch (const fs::filesystem_error&) {
    // The perch was stopped meanwhile: no poller to wake. The error on the way is the news.
  }
}

// Writes the messages out one at a time, each read just before and released once it is
// flushed. One that cannot be read now goes back for the next try. When output fails, the
// message being written and those after it go back to the inbox and the error goes on to the
// caller; when a release fails, those after it go back.
void hand_out(const Context& context, std::string_view id,
              const std::vector<ClaimedMessage>& messages, Arrival arrival) {
  PerchStore& store = context.store;
  Console& console = context.console;
  for (auto next = messages.begin(); next != messages.end(); ++next) {
    std::string problem;
    const std::optional<Message> message = store.read(*next, problem);
    if (!message) {
      store.give_back({*next});
      console.say(Stream::err, LineKind::warning,
                  "zarn: warning: cannot read " + shown(utf8_text(next->file)) + " now (" +
                      problem + "); it stays in the inbox for the next poll");
      continue;
    }
    try {
      console.print_message(*message, arrival,
                            printed_form(*message, console.output_is_terminal()));
      console.flush();
    } catch (...) {
      put_back(store, id, std::vector<ClaimedMessage>(next, messages.end()));
      throw;
    }
    try {
      store.release(*next);
    } catch (...) {
      put_back(store, id, std::vector<ClaimedMessage>(next + 1, messages.end()));
      throw;
    }
  }
}

// Says what a claim found that is no message: each file moved aside, and each file that had
// to stay in the inbox (no message, or unreadable for now) once per run (every rescan finds
// it again).
void report_no_messages(Console& console, const Claim& claim, std::set<fs::path>& skipped_before) {
  for (const SetAside& file : claim.set_aside) {
    console.say(Stream::err, LineKind::warning,
                "zarn: warning: " + shown(utf8_text(file.from)) + " " + file.problem +
                    "; moved it to " + shown(utf8_text(file.to)));
  }
  for (const Skipped& file : claim.skipped) {
    if (!skipped_before.insert(file.file).second) continue;
    console.say(Stream::err, LineKind::warning,
                "zarn: warning: " + shown(utf8_text(file.file)) + " " + file.problem + ", and " +
                    file.reason + "; skipping it");
  }
  for (const Unread& file : claim.unread) {
    if (!skipped_before.insert(file.file).second) continue;
    console.say(Stream::err, LineKind::warning,
                "zarn: warning: cannot read " + shown(utf8_text(file.file)) + " now (" +
                    file.reason + "); it stays in the inbox for the next poll");
  }
}

// Claims what waits in the perch and hands it out when a normal message is among it
// (deferred messages go back otherwise). Answers what was handed out, if anything.
std::optional<std::vector<ClaimedMessage>> hand_out_if_due(const Context& context,
                                                           std::string_view id, Arrival arrival,
                                                           std::set<fs::path>& skipped_before) {
  const bool deferred_alone_due = context.decisions.deferred_alone_due;
  if (!deferred_alone_due && !context.store.normal_message_waiting(id)) return std::nullopt;
  Claim claim = context.store.claim(id);
  report_no_messages(context.console, claim, skipped_before);
  const bool due = deferred_alone_due || std::ranges::any_of(claim.messages, is_normal);
  if (!due) {
    // Only deferred messages: another poller took the normal one first, or it was no message.
    context.store.give_back(claim.messages);
    return std::nullopt;
  }
  if (claim.messages.empty()) return std::nullopt;
  hand_out(context, id, claim.messages, arrival);
  return std::move(claim.messages);
}

// Polls the perch `id`, found there as the poll started.
int poll_perch(const Context& context, const std::string& id, bool once) {
  context.store.check_parts(id);

  // Watch first, then look: a wake-up that comes after the look is never missed.
  auto watch = context.store.watch_wake_ups(id);
  context.store.clear_wake_ups(id);
  std::set<fs::path> skipped_before;
  const Decisions& decisions = context.decisions;
  if (decisions.takes_stored_messages &&
      hand_out_if_due(context, id, Arrival::stored, skipped_before) && once)
    return 0;
  for (;;) {
    auto event = watch->wait(kRescanInterval);
    if (!context.store.has_perch(id)) {
      context.console.say_about(Stream::err, LineKind::poll_stopped, "STOPPED:", id);
      return 0;
    }
    if (event == os::DirectoryWatch::Event::gone) {
      // The perch is there but its wake-up directory went: made again and watched anew, and
      // the inbox looked at, since a wake-up may have gone with it.
      watch = context.store.watch_wake_ups(id);
      event = os::DirectoryWatch::Event::changed;
    }
    if (event == os::DirectoryWatch::Event::timed_out && !decisions.rescans_unwoken) continue;
    if (event == os::DirectoryWatch::Event::changed) context.store.clear_wake_ups(id);
    const auto woken = hand_out_if_due(context, id, Arrival::woken, skipped_before);
    if (!woken) continue;  // nothing due, or another poller took it
    if (std::ranges::none_of(*woken, is_normal) && !decisions.ends_after_deferred_batch) continue;
    if (const auto ended = context.console.reached(Step::poll_woken_batch)) return *ended;
    if (once) return 0;
  }
}

}  // namespace

int poll_command(const Context& context, const Args& args) {
  const std::string& id = args.positional.front();
  require_perch_or_id(context, id);
  if (args.has("--setup")) set_up_perch(context, id);
  if (!context.store.has_perch(id)) throw no_perch_error(id);
  if (const auto ended = context.console.reached(Step::poll_perch_found)) return *ended;
  try {
    return poll_perch(context, id, args.has("--once"));
  } catch (const std::exception&) {
    // A perch stopped at any moment of the poll (its wake-ups made again, its inbox listed)
    // ends it as a stop seen while it waits does, not with the error on the way.
    if (context.store.has_perch(id)) throw;
    context.console.say_about(Stream::err, LineKind::poll_stopped, "STOPPED:", id);
    return 0;
  }
}

}  // namespace zarn
