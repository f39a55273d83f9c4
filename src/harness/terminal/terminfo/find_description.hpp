// Which terminal description, if any, drives standard output.
#pragma once

#include <optional>
#include <string>

#include "harness/terminal/terminfo/description.hpp"
#include "harness/terminal/terminfo/lookup.hpp"

namespace suite::terminfo {

// What the choice depends on, read from the environment by the caller.
struct DescriptionSettings {
  std::optional<std::string> term;     // TERM
  LookupSettings lookup;               // where the database is searched
  std::optional<std::string> msyscon;  // MSYSCON
};

// TERM's entry in the database; failing that (no entry, or the first one found is not a
// valid entry) the built-in mintty description when MSYSCON is "mintty.exe"; else
// nothing. Without TERM there is no description at all.
std::optional<TerminalDescription> find_description(const DescriptionSettings& settings);

}  // namespace suite::terminfo
