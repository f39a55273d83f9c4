// live commune, signoff and psyche-download: what an agent does with its own perch.
#include "zarn/commands.hpp"
#include "zarn/identity.hpp"
#include "zarn/perch_actions.hpp"
#include "zarn/perch_id.hpp"
#include "zarn/text.hpp"

namespace zarn {

namespace {

// What a message to every other listener came to.
struct Broadcast {
  std::size_t sent = 0;
  std::vector<std::string> unreached;
};

// Sends `body` from `self` to every other listener: "SENT:<id>" for each, and a warning for
// each it could not reach; one that fails does not keep the message from those after it.
Broadcast broadcast(const Context& context, const std::string& self, const std::string& body) {
  Broadcast result;
  for (const auto& id : other_listeners(context, self)) {
    try {
      deliver_to_listed(context, id, Message{self, false, body}, true);
      context.console.say_about(Stream::err, LineKind::broadcast_sent, "SENT:", id);
      ++result.sent;
    } catch (const std::exception& error) {  // stopped meanwhile, or its inbox refused it
      context.console.say(Stream::err, LineKind::warning,
                          "zarn: warning: cannot deliver to " + id + ": " + shown(error.what()));
      result.unreached.push_back(id);
    }
  }
  return result;
}

std::string own_perch(const Context& context, const std::vector<std::string>& positional) {
  if (positional.empty()) return resolve_identity(context);
  require_perch_or_id(context, positional.front());
  return positional.front();
}

}  // namespace

// live commune [<id>] [<text>...]: writes to every other listener. A first word that
// names an existing perch is the sender; otherwise the sender is the caller's perch and
// every word is text. Without text the message is standard input.
int live_commune_command(const Context& context, const Args& args) {
  std::vector<std::string> words = args.positional;
  std::string self;
  if (!words.empty() && !stored_name_problem(words.front()) &&
      context.store.has_perch(words.front())) {
    self = words.front();
    words.erase(words.begin());
  } else {
    self = resolve_identity(context);
  }
  const std::string body =
      words.empty() ? context.console.read_body(kMaxBodyBytes) : join(words, " ") + "\n";
  const Broadcast result = broadcast(context, self, body);
  context.console.say(Stream::err, LineKind::communed, "COMMUNED:" + std::to_string(result.sent));
  if (result.unreached.empty()) return 0;
  context.console.say(Stream::err, LineKind::error,
                      "zarn: not reached: " + join(result.unreached, ", "));
  // Exit 1 only when nobody got the message: a caller that retries then sends no copy.
  return result.sent == 0 ? kExitFailure : 0;
}

// live signoff [<id>] true|false: removes the caller's perch, first telling the other
// listeners when the flag is true.
int live_signoff_command(const Context& context, const Args& args) {
  const std::string& flag = args.positional.back();
  if (flag != "true" && flag != "false") {
    throw UsageError("live signoff takes true or false, got '" + shown(flag) + "'");
  }
  const std::vector<std::string> rest(args.positional.begin(), args.positional.end() - 1);
  const std::string self = own_perch(context, rest);
  if (!context.store.has_perch(self)) throw no_perch_error(self);
  if (flag == "true") broadcast(context, self, self + " signed off\n");
  stop_perch(context, self);
  return 0;
}

// live psyche-download [<id>]: shows the caller's perch: its description, how many
// messages wait in it and who has written to it.
int live_psyche_download_command(const Context& context, const Args& args) {
  const std::string self = own_perch(context, args.positional);
  const std::string text = context.store.shown_info_text(self);
  context.store.check_parts(self);
  context.console.say(Stream::out, LineKind::perch_shown, shown(text));
  context.console.say(Stream::out, LineKind::perch_shown, pending_field(context, self));
  context.console.say(Stream::out, LineKind::perch_shown,
                      "senders=" + join(context.store.known_senders(self), ","));
  return 0;
}

}  // namespace zarn
