// The little JSON zarn reads and writes: flat objects such as a perch's info.json.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zarn {

// `text` as a JSON string literal, quotes included.
std::string json_quote(std::string_view text);

// One member value of an object: a string decoded, any other value (number, true, array,
// ...) as its JSON text.
struct JsonValue {
  bool is_string = false;
  std::string text;
};

// The members of a JSON object; nothing when `text` is not one valid JSON object.
std::optional<std::map<std::string, JsonValue>> parse_json_object(std::string_view text);

}  // namespace zarn
