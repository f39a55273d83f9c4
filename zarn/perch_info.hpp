// What a perch's info.json says: who set the perch up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zarn {

struct PerchInfo {
  std::string zarn_id;
  std::uint64_t pid = 0;  // the session process the perch lives with
  std::string mode = "listen";
  std::string started;  // UTC, e.g. 2026-01-01T00:00:00Z
  std::string session_id;
  std::string state = "listener";  // "working" for a worker perch
};

std::string info_json(const PerchInfo& info);
// Nothing when `text` is not a perch description.
std::optional<PerchInfo> parse_info(std::string_view text);

}  // namespace zarn
