// Steps that several commands share, each with its confirmation on standard error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zarn/context.hpp"

namespace zarn {

// Throws the usage error of require_perch_id unless `id` is a valid id or names a perch that
// is there (set up under earlier rules): the rules guard new names, a stored perch stays
// reachable.
void require_perch_or_id(const Context& context, std::string_view id);

// Sets the perch up (or refreshes it) for this run's caller: "READY:<id>".
void set_up_perch(const Context& context, const std::string& id);
// Removes the perch, whether or not it exists: "STOPPED:<id>".
void stop_perch(const Context& context, const std::string& id);

// Stores `message` for perch `to` and, when `wake`, wakes its poller. Fails with exit 1
// and "NO_PERCH:<to>" when there is no such perch, also when it is stopped meanwhile.
// Storing is the commit point: once the message is stored the run's exit code no longer
// depends on its output, and a wake-up that cannot be made is a warning (pollers look at
// their inbox unwoken as well).
void deliver_message(const Context& context, const std::string& to, const Message& message,
                     bool wake);
// The same for a perch the caller has just found in the zarnery's list: its presence is not
// looked up again (a broadcast lists the zarnery once, whatever the number of perches), and
// one stopped since fails with "NO_PERCH:<to>" all the same.
void deliver_to_listed(const Context& context, const std::string& to, const Message& message,
                       bool wake);

// The perches in state "listener" other than `self`.
std::vector<std::string> other_listeners(const Context& context, const std::string& self);

// "pending=<n>" for the perch `id`, or "pending=?" after a warning when its inbox cannot be
// listed: never a count that was not taken.
std::string pending_field(const Context& context, const std::string& id);

// The sender named on the command line, or else the caller's own perch.
std::string sender_or_self(const Context& context, const std::vector<std::string>& positional,
                           std::size_t index, std::string_view resolution_hint = {});

}  // namespace zarn
