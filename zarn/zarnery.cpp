#include "zarn/zarnery.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "zarn/files.hpp"
#include "zarn/json.hpp"
#include "zarn/os.hpp"
#include "zarn/perch_id.hpp"
#include "zarn/world.hpp"

namespace zarn {

namespace fs = std::filesystem;

namespace {

// Names of removed perches on their way out, and of perches being built; ids never start
// with a dot.
constexpr std::string_view kTombPrefix = ".stopped-";
constexpr std::string_view kBuildPrefix = ".setup-";

// The largest info.json read: far more than any description zarn writes.
constexpr std::size_t kMaxInfoBytes = std::size_t{64} * 1024;

}  // namespace

std::string info_json(const PerchInfo& info) {
  return "{\"zarn_id\":" + json_quote(info.zarn_id) + ",\"pid\":" + std::to_string(info.pid) +
         ",\"mode\":" + json_quote(info.mode) + ",\"started\":" + json_quote(info.started) +
         ",\"session_id\":" + json_quote(info.session_id) + ",\"state\":" + json_quote(info.state) +
         "}";
}

std::optional<PerchInfo> parse_info(std::string_view text) {
  const auto members = parse_json_object(text);
  if (!members || !members->contains("zarn_id") || !members->at("zarn_id").is_string) {
    return std::nullopt;
  }
  const auto field = [&](const char* key) {
    const auto found = members->find(key);
    return found == members->end() ? std::string() : found->second.text;
  };
  PerchInfo info{field("zarn_id"), 0, field("mode"), field("started"), field("session_id"),
                 field("state")};
  const std::string pid = field("pid");
  // A missing or malformed pid stays 0, which no live process has.
  std::from_chars(pid.data(), pid.data() + pid.size(), info.pid);
  return info;
}

fs::path Zarnery::perch(std::string_view id) const {
  require_perch_id(id);
  return root_ / utf8_path(id);
}

bool Zarnery::has_perch(std::string_view id) const {
  // A perch is a directory of its own with an inbox; whatever has the inbox's place is
  // judged where it is used (see check_perch_parts).
  const fs::path directory = perch(id);
  return is_own_directory(directory) &&
         os::entry_kind(directory / "inbox") != os::EntryKind::missing;
}

namespace {

constexpr const char* kPerchParts[] = {"inbox", "wake", "senders"};
// How often setup starts again when others remove or set up the same perch meanwhile.
constexpr int kSetupRounds = 3;

// What a complete perch holds besides its parts, written into `directory`.
void write_description(const fs::path& directory, const PerchInfo& info, World& world) {
  write_atomically(directory / "info.json", info_json(info));
  world.mark_ready(directory);
}

// Completes and describes the perch that exists at `directory`, keeping its messages. False
// when the perch was removed meanwhile (a stop won the race).
bool refresh(const fs::path& directory, const PerchInfo& info, World& world) {
  try {
    for (const char* part : kPerchParts)
      require_own_directory(directory / part, true);  // never the perch itself
    world.reached(Step::setup_last_step);
    write_description(directory, info, world);
    return true;
  } catch (const fs::filesystem_error&) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(directory, error))) return false;
    throw;
  }
}

}  // namespace

void Zarnery::setup(const PerchInfo& info) const {
  const fs::path directory = perch(info.zarn_id);
  // A perch is built whole under a name of zarn's own and renamed into place, so that it is
  // complete or absent. A stop that removes it while it is refreshed, or another setup that
  // puts one in place first, sends this one round again.
  for (int round = 0; round < kSetupRounds; ++round) {
    std::error_code error;
    const os::EntryKind existing = os::entry_kind(directory);
    // A link in the perch's place is never followed to build a perch where it points.
    if (existing == os::EntryKind::other || existing == os::EntryKind::regular)
      require_own_directory(directory, false);
    if (existing == os::EntryKind::directory) {
      if (refresh(directory, info, *world_)) return;
      continue;
    }
    const fs::path building = root_ / (std::string(kBuildPrefix) + unique_stamp());
    try {
      fs::create_directories(root_);
      fs::create_directory(building);
      for (const char* part : kPerchParts)
        fs::create_directory(building / part);
      write_description(building, info, *world_);
      world_->reached(Step::setup_last_step);
      std::error_code moved;
      fs::rename(building, directory, moved);
      if (!moved) return;
      if (!fs::exists(fs::symlink_status(directory, error)))
        throw fs::filesystem_error("cannot set up perch", directory, moved);
    } catch (...) {
      std::error_code ignored;
      fs::remove_all(building, ignored);
      throw;
    }
    fs::remove_all(building, error);
  }
  throw fs::filesystem_error("cannot set up perch: it keeps being removed and set up by others",
                             directory, std::make_error_code(std::errc::device_or_resource_busy));
}

bool Zarnery::remove(std::string_view id) const {
  const fs::path directory = perch(id);
  std::error_code error;
  fs::rename(directory, root_ / (std::string(kTombPrefix) + unique_stamp()), error);
  if (error) {
    if (!fs::exists(directory)) return false;
    throw fs::filesystem_error("cannot remove perch", directory, error);
  }
  remove_tombs();
  return true;
}

void Zarnery::remove_tombs() const {
  // A tomb can outlive its removal: a sender may still add a file while it goes, and on
  // Windows a directory stays while a poller holds it open. The next removal takes it.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(root_, error)) {
    if (utf8_text(entry.path().filename()).starts_with(kTombPrefix)) {
      std::error_code ignored;
      fs::remove_all(entry.path(), ignored);
    }
  }
}

std::vector<std::string> Zarnery::ids() const {
  std::vector<std::string> ids;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(root_, error)) {
    const std::u8string name = entry.path().filename().u8string();
    std::string id(name.begin(), name.end());
    if (!perch_id_problem(id) && is_own_directory(entry.path())) ids.push_back(std::move(id));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::optional<std::string> Zarnery::info_text(std::string_view id) const {
  const fs::path directory = perch(id);
  if (!is_own_directory(directory)) return std::nullopt;
  // Read only as a regular file of a size a description can have: a FIFO, a device or a link
  // in its place is no description, and is neither waited on nor followed.
  os::FileRead read = os::read_regular_file(directory / "info.json", kMaxInfoBytes);
  if (read.outcome != os::FileRead::Outcome::read) return std::nullopt;
  return std::move(read.content);
}

std::optional<PerchInfo> Zarnery::info(std::string_view id) const {
  const auto text = info_text(id);
  return text ? parse_info(*text) : std::nullopt;
}

}  // namespace zarn
