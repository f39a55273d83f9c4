// A message, and what a poller holds of the messages it claims.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "zarn/os.hpp"

namespace zarn {

struct Message {
  std::string from;
  bool deferred = false;
  std::string body;
};

// The largest body a message may have, and the largest message file a poller reads (the
// body and a header of sender and flags); a larger file is no message.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{16} * 1024 * 1024;
inline constexpr std::size_t kMaxMessageFileBytes = kMaxBodyBytes + 1024;

// A message a poller holds: its file stays locked until the poller releases or returns it.
// `message` holds the sender and flags; its body is read when it is handed out. The inbox it
// lies in stays held with it, so that it is read, renamed and removed through the inbox
// it was claimed in, never through an inbox swapped for a link since.
struct ClaimedMessage {
  Message message;
  std::filesystem::path file;
  std::shared_ptr<os::FileLock> lock;
  std::shared_ptr<const os::Directory> inbox;
};

// A file moved out of the inbox because it is not a message.
struct SetAside {
  std::filesystem::path from;
  std::filesystem::path to;
  std::string problem;  // e.g. "is not a regular file ..."
};

// A file that is not a message and could not be moved aside: it stays in the inbox.
struct Skipped {
  std::filesystem::path file;
  std::string problem;
  std::string reason;  // why it could not be moved aside
};

// A message that could not be read for a reason that may pass (an I/O error, no descriptor
// left): it stays in the inbox for the next try.
struct Unread {
  std::filesystem::path file;
  std::string reason;
};

struct Claim {
  std::vector<ClaimedMessage> messages;  // oldest first
  std::vector<SetAside> set_aside;
  std::vector<Skipped> skipped;
  std::vector<Unread> unread;
};

}  // namespace zarn
