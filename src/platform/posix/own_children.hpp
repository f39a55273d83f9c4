// The children this process starts as platform::Child and the orphans it adopts
// (descendants.hpp) wait side by side to be collected. Collecting an adopted orphan must
// never take the status of a Child's process, which its owner waits for by its id.
#pragma once

#include <sys/types.h>

#include <shared_mutex>

namespace platform::posix {

// Held shared from the start of a Child's process until it is in the registry of live
// groups, and from its leaving the registry until it is collected; held alone while
// adopted orphans are collected, which are then exactly the ended children of this
// process that started_as_child() does not know.
std::shared_mutex& own_children_lock();

// Whether `pid` is the process of a live Child (in the registry of live groups).
bool started_as_child(pid_t pid) noexcept;

}  // namespace platform::posix
