// Messages stored in a perch's inbox, each in a file of its own:
//   inbox/<stamp>.msg   "from: <sender>\ndeferred: yes|no\n\n" then the body
// A message file appears whole (written aside, then renamed in) and is handed out once:
// a poller first claims it by renaming it, and only the poller whose rename succeeded
// reads it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

struct Message {
  std::string from;
  bool deferred = false;
  std::string body;
};

std::string encode_message(const Message& message);
std::optional<Message> decode_message(std::string_view file_content);

// Stores `message` in the inbox of the perch at `perch`.
void store_message(const std::filesystem::path& perch, const Message& message);
// Claims and removes every stored message, oldest first; messages another poller
// claimed first are left to it.
std::vector<Message> claim_messages(const std::filesystem::path& perch);
std::size_t pending_messages(const std::filesystem::path& perch);

// Wakes whoever polls the perch.
void wake_poller(const std::filesystem::path& perch);
// The directory a poller watches for wake-ups.
std::filesystem::path wake_directory(const std::filesystem::path& perch);
// Forgets earlier wake-ups, before a poller looks at the inbox.
void clear_wake_ups(const std::filesystem::path& perch);

// Remembers that `sender` wrote to the perch, so that the perch may answer it.
void note_sender(const std::filesystem::path& perch, std::string_view sender);
bool has_written(const std::filesystem::path& perch, std::string_view sender);
// Everyone who has written to the perch, sorted.
std::vector<std::string> known_senders(const std::filesystem::path& perch);

}  // namespace zarn
