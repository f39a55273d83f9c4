// deliver, send and reply: messages from one perch to another.
#include "zarn/commands.hpp"
#include "zarn/console.hpp"
#include "zarn/fault.hpp"
#include "zarn/mailbox.hpp"
#include "zarn/os.hpp"
#include "zarn/perch_actions.hpp"
#include "zarn/perch_id.hpp"

namespace zarn {

namespace {

// Stores standard input as a message from `from` to `to`: "SENT:<to>".
void send_body(const Context& context, const std::string& to, const std::string& from,
               bool deferred) {
  const bool wake =
      (!deferred || fault(Fault::deferred_wakes) || fault(Fault::deferred_printed_at_once)) &&
      !fault(Fault::send_no_wake);
  deliver_message(context, to, Message{from, deferred, read_body(kMaxBodyBytes)}, wake);
  say(fault(Fault::sent_on_stdout) ? Stream::out : Stream::err, "SENT:" + to);
}

}  // namespace

int deliver_command(const Context& context, const Args& args) {
  const std::string& to = args.positional.front();
  require_perch_id(to);
  const std::string from = sender_or_self(
      context, args.positional, 1,
      fault(Fault::deliver_no_send_hint)
          ? ""
          : "Name the sender (zarn deliver <to> <from>), or use zarn send <to> <from>.");
  if (!context.zarnery.has_perch(to)) {
    if (fault(Fault::deliver_missing_silent)) return kExitFailure;
    throw CommandError(fault(Fault::deliver_missing_exit_2) ? kExitUsage : kExitFailure,
                       "NO_PERCH:" + to);
  }
  send_body(context, to, from, false);
  return fault(Fault::deliver_exit_2) ? kExitUsage : 0;
}

int send_command(const Context& context, const Args& args) {
  const std::string& to = args.positional.front();
  if (fault(Fault::daemon_on_send)) os::start_daemon_copy("ZARN_DOUBLE_FAULT", "daemon");
  require_perch_id(to);
  const std::string from = sender_or_self(context, args.positional, 1);
  if (!context.zarnery.has_perch(to)) throw CommandError(kExitFailure, "NO_PERCH:" + to);
  send_body(context, to, from, args.has("--deferred"));
  return fault(Fault::normal_send_exit_1) && !args.has("--deferred") ? kExitFailure : 0;
}

int reply_command(const Context& context, const Args& args) {
  const std::string& to = args.positional.front();
  require_perch_id(to);
  const std::string from = sender_or_self(context, args.positional, 1);
  const bool silent = fault(Fault::reply_silent);
  // Only a perch that has heard from `to` may answer it.
  if (!context.zarnery.has_perch(from) || !has_written(context.zarnery.perch(from), to)) {
    if (!silent)
      say(Stream::err, "NO_MESSAGES:" + to + " (" + from + " has no message from " + to + ")");
    return kExitFailure;
  }
  deliver_message(context, to, Message{from, false, read_body(kMaxBodyBytes)}, true);
  if (!silent) say(Stream::err, "REPLIED:" + to);
  return 0;
}

}  // namespace zarn
