/*
 * Carries out changes to perches and delivery of messages through the store and console of a
 * Context. Setting up, stopping and delivering share one order: the store changes first, then the
 * work is marked committed, and only then come reports and follow-up steps. An exception from the
 * store change therefore leaves the run uncommitted, while the follow-ups that can fail are turned
 * into warnings. The remaining functions check ids, pick a sender and gather what the store knows
 * of perches.
 */
#include "zarn/perch_actions.hpp"

#include "zarn/errors.hpp"
#include "zarn/identity.hpp"
#include "zarn/perch_id.hpp"
#include "zarn/text.hpp"

namespace zarn {

namespace fs = std::filesystem;

void require_perch_or_id(const Context& context, std::string_view id) {
  if (!perch_id_problem(id)) return;
  // An id that breaks the rules for new perches still passes if a perch of that name exists. The
  // stored-name check comes first, so a name it rejects never reaches the store.
  if (!stored_name_problem(id) && context.store.has_perch(id)) return;
  require_perch_id(id);
}

void set_up_perch(const Context& context, const std::string& id) {
  require_perch_id(id);
  context.store.set_up(describe_new_perch(id));
  // Done for good: a confirmation that cannot be written no longer makes the run a failure.
  context.console.mark_work_committed();
  try {
    context.store.clear_debris(id);
  } catch (const std::exception& error) {
    context.console.say(Stream::err, LineKind::warning,
                        "zarn: warning: the perch is set up, but what killed commands left in it "
                        "could not be cleared: " +
                            shown(error.what()));
  }
  context.console.say_about(Stream::err, LineKind::ready, "READY:", id);
}

void stop_perch(const Context& context, const std::string& id) {
  context.store.remove(id);
  context.console.mark_work_committed();
  context.console.say_about(Stream::err, LineKind::stopped, "STOPPED:", id);
}

void deliver_message(const Context& context, const std::string& to, const Message& message,
                     bool wake) {
  if (!context.store.has_perch(to)) throw no_perch_error(to);
  deliver_to_listed(context, to, message, wake);
}

void deliver_to_listed(const Context& context, const std::string& to, const Message& message,
                       bool wake) {
  const CommandError no_perch = no_perch_error(to);
  try {
    context.store.store(to, message);
  } catch (const fs::filesystem_error&) {
    // A write error with the perch still present is passed on unchanged.
    if (!context.store.has_perch(to)) throw no_perch;  // stopped while we wrote
    throw;
  }
  // Stored: the message will be handed out whatever happens from here on.
  context.console.mark_work_committed();
  if (!wake) return;
  try {
    context.store.wake(to);
  } catch (const fs::filesystem_error& error) {
    context.console.say(Stream::err, LineKind::warning,
                        "zarn: warning: the message to " + to +
                            " is stored, but its poller could not be woken (" +
                            shown(error.what()) + "); a waiting poller finds it within a second");
  }
}

std::vector<std::string> other_listeners(const Context& context, const std::string& self) {
  std::vector<std::string> listeners;
  for (const auto& id : context.store.ids()) {
    // The info can be empty for a listed id, so it is tested before its state is read.
    const auto info = context.store.info(id);
    if (id != self && info && info->state == "listener") listeners.push_back(id);
  }
  return listeners;
}

std::string pending_field(const Context& context, const std::string& id) {
  try {
    // Only a CommandError becomes a question mark; other exceptions reach the caller.
    return "pending=" + std::to_string(context.store.pending(id));
  } catch (const CommandError& error) {
    context.console.say(Stream::err, LineKind::warning, error.what());  // it names the inbox
    return "pending=?";
  }
}

std::string sender_or_self(const Context& context, const std::vector<std::string>& positional,
                           std::size_t index, std::string_view resolution_hint) {
  // With two positionals, index 1 takes the second one and index 2 falls back to the resolved
  // identity; either result is then checked.
  std::string sender =
      index < positional.size() ? positional[index] : resolve_identity(context, resolution_hint);
  require_perch_id(sender, "sender id");
  return sender;
}

}  // namespace zarn
