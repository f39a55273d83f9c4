#include "zarn/perch_actions.hpp"

#include "zarn/console.hpp"
#include "zarn/errors.hpp"
#include "zarn/identity.hpp"
#include "zarn/mailbox.hpp"
#include "zarn/perch_id.hpp"
#include "zarn/text.hpp"

namespace zarn {

namespace fs = std::filesystem;

void set_up_perch(const Context& context, const std::string& id) {
  require_perch_id(id);
  context.zarnery.setup(describe_new_perch(id));
  // Done for good: a confirmation that cannot be written no longer makes the run a failure.
  mark_work_committed();
  try {
    clear_debris(context.zarnery.perch(id));
  } catch (const std::exception& error) {
    context.world.say(Stream::err, LineKind::warning,
                      "zarn: warning: the perch is set up, but what killed commands left in it "
                      "could not be cleared: " +
                          shown(error.what()));
  }
  context.world.say(Stream::err, LineKind::ready, "READY:" + id);
}

void stop_perch(const Context& context, const std::string& id) {
  context.zarnery.remove(id);
  mark_work_committed();
  context.world.say(Stream::err, LineKind::stopped, "STOPPED:" + id);
}

void deliver_message(const Context& context, const std::string& to, const Message& message,
                     bool wake) {
  const CommandError no_perch = no_perch_error(to);
  if (!context.zarnery.has_perch(to)) throw no_perch;
  const fs::path perch = context.zarnery.perch(to);
  try {
    note_sender(perch, message.from);
    store_message(perch, message);
  } catch (const fs::filesystem_error&) {
    if (!context.zarnery.has_perch(to)) throw no_perch;  // stopped while we wrote
    throw;
  }
  // Stored: the message will be handed out whatever happens from here on.
  mark_work_committed();
  if (!wake) return;
  try {
    context.world.wake(perch);
  } catch (const fs::filesystem_error& error) {
    context.world.say(Stream::err, LineKind::warning,
                      "zarn: warning: the message to " + to +
                          " is stored, but its poller could not be woken (" + shown(error.what()) +
                          "); a waiting poller finds it within a second");
  }
}

std::vector<std::string> other_listeners(const Context& context, const std::string& self) {
  std::vector<std::string> listeners;
  for (const auto& id : context.zarnery.ids()) {
    const auto info = context.zarnery.info(id);
    if (id != self && info && info->state == "listener") listeners.push_back(id);
  }
  return listeners;
}

std::string pending_field(const Context& context, const std::string& id) {
  try {
    return "pending=" + std::to_string(pending_messages(context.zarnery.perch(id)));
  } catch (const CommandError& error) {
    context.world.say(Stream::err, LineKind::warning, error.what());  // it names the inbox
    return "pending=?";
  }
}

std::string sender_or_self(const Context& context, const std::vector<std::string>& positional,
                           std::size_t index, std::string_view resolution_hint) {
  std::string sender =
      index < positional.size() ? positional[index] : resolve_identity(context, resolution_hint);
  require_perch_id(sender, "sender id");
  return sender;
}

}  // namespace zarn
