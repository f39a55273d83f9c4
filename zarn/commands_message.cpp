// deliver, send and reply: messages from one perch to another.
#include "zarn/commands.hpp"
#include "zarn/perch_actions.hpp"
#include "zarn/perch_id.hpp"

namespace zarn {

namespace {

// Stores standard input as a message from `from` to `to`: "SENT:<to>".
void send_body(const Context& context, const std::string& to, const std::string& from,
               bool deferred) {
  // Normal and deferred messages have separate settings for waking a poller, so the choice has to
  // follow the message's own flag.
  const bool wake =
      deferred ? context.decisions.deferred_message_wakes : context.decisions.normal_message_wakes;
  // The body is read while the Message is built, before deliver_message runs, so input that is too
  // long or cannot be read throws with nothing stored.
  deliver_message(context, to, Message{from, deferred, context.console.read_body(kMaxBodyBytes)},
                  wake);
  context.console.say_about(Stream::err, LineKind::sent, "SENT:", to);
}

}  // namespace

int deliver_command(const Context& context, const Args& args) {
  const std::string& to = args.positional.front();
  require_perch_or_id(context, to);
  const std::string from =
      sender_or_self(context, args.positional, 1,
                     "Name the sender (zarn deliver <to> <from>), or use zarn send <to> <from>.");
  // Checked before send_body, so a missing perch ends the command before standard input is
  // consumed.
  if (!context.store.has_perch(to)) throw no_perch_error(to);
  send_body(context, to, from, false);
  return 0;
}

int send_command(const Context& context, const Args& args) {
  const std::string& to = args.positional.front();
  require_perch_or_id(context, to);
  const std::string from = sender_or_self(context, args.positional, 1);
  if (!context.store.has_perch(to)) throw no_perch_error(to);
  // The flag goes into the stored message and also picks the wake setting in send_body.
  send_body(context, to, from, args.has("--deferred"));
  return 0;
}

int reply_command(const Context& context, const Args& args) {
  const std::string& to = args.positional.front();
  require_perch_or_id(context, to);
  // For "reply a b", `to` is a and `from` is b: the check below asks whether b's perch has been
  // written to by a.
  const std::string from = sender_or_self(context, args.positional, 1);
  // Only a perch that has heard from `to` may answer it.
  if (!context.store.has_perch(from) || !context.store.has_written(from, to)) {
    context.console.say_about(Stream::err, LineKind::no_messages, "NO_MESSAGES:", to,
                              " (" + from + " has no message from " + to + ")");
    // Returns before the body is read, so a refused reply leaves standard input untouched.
    return kExitFailure;
  }
  // Asks for a wake-up outright, whatever the decisions say about normal messages.
  deliver_message(context, to, Message{from, false, context.console.read_body(kMaxBodyBytes)},
                  true);
  context.console.say_about(Stream::err, LineKind::replied, "REPLIED:", to);
  return 0;
}

}  // namespace zarn
