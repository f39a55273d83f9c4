#include "zarn/mailbox.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>

#include "zarn/files.hpp"
#include "zarn/os.hpp"

namespace zarn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMessageSuffix = ".msg";
// A claimed file is named <stamp>.claimed-<unique stamp of the claimer>.
constexpr std::string_view kClaimInfix = ".claimed-";

// Temporary files start with a dot, claimed ones have another suffix.
bool is_stored_message(const fs::path& file) {
  const std::string name = utf8_text(file.filename());
  return name.size() > kMessageSuffix.size() && name.front() != '.' &&
         name.ends_with(kMessageSuffix);
}

std::vector<fs::path> stored_messages(const fs::path& perch) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(perch / "inbox", error)) {
    if (is_stored_message(entry.path())) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The process that made a claim, from the unique stamp in its name; nothing when the name
// is not a claim.
std::optional<std::uint64_t> claimer_process(std::string_view name) {
  const std::size_t infix = name.find(kClaimInfix);
  if (infix == std::string_view::npos) return std::nullopt;
  std::string_view stamp = name.substr(infix + kClaimInfix.size());
  const std::size_t dash = stamp.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  stamp.remove_prefix(dash + 1);
  std::uint64_t pid = 0;
  const auto [end, error] = std::from_chars(stamp.data(), stamp.data() + stamp.size(), pid);
  if (error != std::errc() || end == stamp.data() || *end != '-') return std::nullopt;
  return pid;
}

// A poller that ended between claiming a message and handing it out (killed, or its
// output broke) leaves the claim behind: the message goes back to the inbox.
void take_back_abandoned_claims(const fs::path& perch) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(perch / "inbox", error)) {
    const std::string name = utf8_text(entry.path().filename());
    const auto claimer = claimer_process(name);
    if (!claimer || os::process_alive(*claimer)) continue;
    std::error_code ignored;
    fs::rename(entry.path(),
               perch / "inbox" /
                   utf8_path(name.substr(0, name.find(kClaimInfix)) + std::string(kMessageSuffix)),
               ignored);
  }
}

fs::path sender_record(const fs::path& perch, std::string_view sender) {
  return perch / "senders" / utf8_path(sender);
}

// Creates a part of the perch that a perch written by other means may lack. Never creates
// the perch itself: one removed meanwhile stays removed.
fs::path perch_part(const fs::path& perch, const char* name) {
  fs::create_directory(perch / name);
  return perch / name;
}

}  // namespace

std::string encode_message(const Message& message) {
  return "from: " + message.from + "\ndeferred: " + (message.deferred ? "yes" : "no") + "\n\n" +
         message.body;
}

std::optional<Message> decode_message(std::string_view content) {
  const std::size_t end_of_header = content.find("\n\n");
  if (end_of_header == std::string_view::npos) return std::nullopt;
  Message message;
  message.body = std::string(content.substr(end_of_header + 2));
  bool has_sender = false;
  std::string_view header = content.substr(0, end_of_header + 1);
  while (!header.empty()) {
    const std::size_t end_of_line = header.find('\n');
    const std::string_view line = header.substr(0, end_of_line);
    header.remove_prefix(end_of_line + 1);
    if (line.starts_with("from: ")) {
      message.from = std::string(line.substr(6));
      has_sender = true;
    } else if (line == "deferred: yes") {
      message.deferred = true;
    }
  }
  if (!has_sender) return std::nullopt;
  return message;
}

void store_message(const fs::path& perch, const Message& message) {
  write_atomically(perch / "inbox" / (unique_stamp() + std::string(kMessageSuffix)),
                   encode_message(message));
}

Claim claim_messages(const fs::path& perch) {
  take_back_abandoned_claims(perch);
  Claim claim;
  for (const fs::path& file : stored_messages(perch)) {
    fs::path mine = file;
    mine.replace_extension(std::string(kClaimInfix) + unique_stamp());
    std::error_code error;
    fs::rename(file, mine, error);
    if (error) continue;  // another poller was first
    ClaimedMessage claimed{{}, file, mine};
    // The message is ours, but on Windows another poller's attempt to claim it may still
    // hold it open for a moment, and reading fails meanwhile: it is read again.
    auto content = read_file(mine);
    for (int attempt = 0; !content && attempt < 200 && fs::exists(mine, error); ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      content = read_file(mine);
    }
    if (!content) {
      return_messages({claimed});  // still unreadable: left for a later poll
      continue;
    }
    if (auto message = decode_message(*content)) {
      claimed.message = std::move(*message);
      claim.messages.push_back(std::move(claimed));
      continue;
    }
    const fs::path aside = perch_part(perch, "damaged") / file.filename();
    fs::rename(mine, aside, error);
    if (error) {
      return_messages({claimed});
    } else {
      claim.set_aside.push_back({file, aside});
    }
  }
  return claim;
}

void release_message(const ClaimedMessage& claimed) {
  std::error_code ignored;  // a perch stopped meanwhile took the file with it
  fs::remove(claimed.claimed_file, ignored);
}

void return_messages(const std::vector<ClaimedMessage>& claimed) {
  for (const ClaimedMessage& message : claimed) {
    std::error_code ignored;
    fs::rename(message.claimed_file, message.stored_file, ignored);
  }
}

bool normal_message_waiting(const fs::path& perch) {
  take_back_abandoned_claims(perch);
  for (const fs::path& file : stored_messages(perch)) {
    const auto content = read_file(file);
    const auto message = content ? decode_message(*content) : std::nullopt;
    // A file claimed meanwhile is another poller's; one that cannot be decoded is due for
    // a claim, which sets it aside.
    if (!content && !fs::exists(file)) continue;
    if (!message || !message->deferred) return true;
  }
  return false;
}

std::size_t pending_messages(const fs::path& perch) {
  return stored_messages(perch).size();
}

void wake_poller(const fs::path& perch) {
  write_empty_file(perch_part(perch, "wake") / unique_stamp());
}

fs::path wake_directory(const fs::path& perch) {
  return perch_part(perch, "wake");
}

void clear_wake_ups(const fs::path& perch) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(perch / "wake", error)) {
    fs::remove(entry.path(), error);
  }
}

void note_sender(const fs::path& perch, std::string_view sender) {
  const fs::path record = perch_part(perch, "senders") / utf8_path(sender);
  std::error_code error;
  if (!fs::exists(record, error)) write_empty_file(record);
}

bool has_written(const fs::path& perch, std::string_view sender) {
  std::error_code error;
  return fs::exists(sender_record(perch, sender), error);
}

std::vector<std::string> known_senders(const fs::path& perch) {
  std::vector<std::string> senders;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(perch / "senders", error)) {
    senders.push_back(utf8_text(entry.path().filename()));
  }
  std::sort(senders.begin(), senders.end());
  return senders;
}

}  // namespace zarn
