// The test double's faults that change a decision of the commands' own logic (whom a
// message wakes, what a poller hands out and when it ends, what list shows), one hook per
// decision, asked where the command makes it. In the production zarn every fault is off and
// each hook answers what zarn decides.
#pragma once

namespace zarn {

// Whether storing a message wakes its poller: a normal one does, a deferred one does not.
bool wakes_its_poller(bool deferred);

// Whether deferred messages alone are due to a poller; normally they go out only with a
// normal one.
bool deferred_alone_due();

// Whether a poller looks at the messages stored before it started.
bool takes_stored_messages();

// Whether a poller that was not woken looks at its inbox all the same.
bool rescans_unwoken();

// What a poller does once it has handed out a batch it was woken for.
enum class AfterWokenBatch {
  as_usual,  // ends with --once, waits on without it
  wait_on,
  exit_1,
};
AfterWokenBatch after_woken_batch(bool only_deferred);

// What list shows of each perch besides its name.
struct ListDetails {
  bool pending;  // " pending=<n>"
  bool dump;     // its info.json on a line of its own
};
ListDetails list_details(bool verbose);

}  // namespace zarn
