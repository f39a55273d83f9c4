// The steps inside the perch store's operations at which it writes the ready marker, reads
// a claimed file and removes a handed-out one: the store's own parts (mailbox, zarnery) take
// them as a parameter, so that they never include the store above them, and a test double
// deriving from the store can do one of them otherwise.
#pragma once

#include <cstddef>
#include <filesystem>

#include "zarn/message.hpp"
#include "zarn/os.hpp"

namespace zarn {

class StoreSteps {
 public:
  StoreSteps() = default;
  virtual ~StoreSteps() = default;
  StoreSteps(const StoreSteps&) = delete;
  StoreSteps& operator=(const StoreSteps&) = delete;

  // Marks the perch being built (or refreshed) at `directory` complete. Throws
  // filesystem_error.
  virtual void mark_ready(const std::filesystem::path& directory) = 0;
  // A setup has built the perch and is about to put it in place.
  virtual void setup_last_step() = 0;
  // Reads the file a poller has claimed: all of it, or its first `head` bytes.
  virtual os::FileRead read_claimed(const ClaimedMessage& claimed, std::size_t head) = 0;
  // Removes the entry `name` of the held `inbox`, a message that has been handed out; one
  // already gone is no error. Throws filesystem_error.
  virtual void remove_handed_out(const os::Directory& inbox, const std::filesystem::path& name) = 0;
};

}  // namespace zarn
