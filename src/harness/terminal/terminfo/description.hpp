// A terminal description: the capabilities of one terminal known by their short names.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace suite::terminfo {

struct TerminalDescription {
  std::vector<std::string> names;  // the primary name first, then the aliases
  // Only capabilities that are present: absent and cancelled ones are left out.
  std::set<std::string, std::less<>> booleans;
  std::map<std::string, std::int32_t, std::less<>> numbers;
  std::map<std::string, std::string, std::less<>> strings;

  const std::string* string_capability(std::string_view name) const;
  // The colours a report may use: "colors" when the description can set both the
  // foreground and the background ("setaf" and "setab"), otherwise none.
  std::int32_t colour_count() const;
};

// The description used in a mintty window when the database has no entry for TERM.
TerminalDescription mintty_description();

}  // namespace suite::terminfo
