/*
 * Looks up capabilities in a description's maps and builds a small fixed description with eight
 * colours.
 */
#include "harness/terminal/terminfo/description.hpp"

namespace suite::terminfo {

// The pointer refers into the map, so it lasts only as long as that entry does. Null means absent,
// which keeps a capability with an empty value distinct from a missing one.
const std::string* TerminalDescription::string_capability(std::string_view name) const {
  const auto found = strings.find(name);
  return found == strings.end() ? nullptr : &found->second;
}

std::int32_t TerminalDescription::colour_count() const {
  if (string_capability("setaf") == nullptr || string_capability("setab") == nullptr) {
    return 0;
  }
  const auto colors = numbers.find("colors");
  return colors == numbers.end() ? 0 : colors->second;
}

TerminalDescription mintty_description() {
  TerminalDescription description;
  description.names = {"cygwin"};
  description.numbers = {{"colors", 8}};
  description.strings = {{"sgr0", "\x1b[0m"},
                         {"bold", "\x1b[1m"},
                         {"setaf", "\x1b[3%p1%dm"},
                         {"setab", "\x1b[4%p1%dm"}};
  return description;
}

}  // namespace suite::terminfo
