/*
 * Writes a perch description as a one-line JSON object and reads it back, insisting only on a
 * string "zarn_id", so a description without the other members still parses.
 */
#include "zarn/perch_info.hpp"

#include <charconv>

#include "zarn/json.hpp"

namespace zarn {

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
  // An absent member gives an empty string, and these replace the defaults of PerchInfo: without
  // "state" the result holds "", not "listener".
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

}  // namespace zarn
