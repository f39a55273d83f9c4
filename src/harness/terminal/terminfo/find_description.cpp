/*
 * Tries the database first and the built-in description second. Only one file is ever read: when
 * it is rejected, later directories are not searched for another.
 */
#include "harness/terminal/terminfo/find_description.hpp"

#include "harness/terminal/terminfo/compiled_entry.hpp"

namespace suite::terminfo {

std::optional<TerminalDescription> find_description(const DescriptionSettings& settings) {
  if (!settings.term) return std::nullopt;
  if (const auto file = find_entry_file(*settings.term, terminfo_directories(settings.lookup))) {
    if (auto description = read_compiled_entry(*file)) return description;
  }
  if (settings.msyscon == "mintty.exe") return mintty_description();
  return std::nullopt;
}

}  // namespace suite::terminfo
