// The reference zarn's JSON reader (info.json, the agent host's ids file) on any bytes:
// it must not crash, whatever it accepts must read back the same once written out again,
// and every text its quoting writes must read back as the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "zarn/json.hpp"

namespace {

// An object's members written out again: strings quoted, other values as their text.
std::string written_out(const std::map<std::string, zarn::JsonValue>& members) {
  std::string text = "{";
  for (const auto& [key, value] : members) {
    if (text.size() > 1) text += ",";
    text +=
        zarn::json_quote(key) + ":" + (value.is_string ? zarn::json_quote(value.text) : value.text);
  }
  return text + "}";
}

bool same(const std::map<std::string, zarn::JsonValue>& a,
          const std::map<std::string, zarn::JsonValue>& b) {
  if (a.size() != b.size()) return false;
  for (auto left = a.begin(), right = b.begin(); left != a.end(); ++left, ++right) {
    if (left->first != right->first || left->second.is_string != right->second.is_string ||
        left->second.text != right->second.text)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto members = zarn::parse_json_object(bytes)) {
    const auto again = zarn::parse_json_object(written_out(*members));
    if (!again || !same(*members, *again)) std::abort();
  }
  const auto quoted = zarn::parse_json_object("{\"k\":" + zarn::json_quote(bytes) + "}");
  if (!quoted || quoted->size() != 1 || !quoted->at("k").is_string || quoted->at("k").text != bytes)
    std::abort();
  return 0;
}
