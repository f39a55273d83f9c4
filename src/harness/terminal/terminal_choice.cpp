// Chooses the terminal facility of standard output: a terminal description when TERM
// names one (or the mintty window provides one), else the console form.
#include <memory>
#include <utility>

#include "harness/terminal/terminal.hpp"
#include "harness/terminal/terminfo/description_terminal.hpp"
#include "harness/terminal/terminfo/find_description.hpp"
#include "platform/console.hpp"
#include "platform/dirs.hpp"
#include "platform/environment.hpp"

namespace suite {
namespace {

terminfo::DescriptionSettings settings_from_environment() {
  terminfo::DescriptionSettings settings;
  settings.term = platform::get_env("TERM");
  if (!settings.term) return settings;  // nothing else matters without TERM
  settings.lookup.terminfo = platform::get_env("TERMINFO");
  settings.lookup.terminfo_dirs = platform::get_env("TERMINFO_DIRS");
  if (!settings.lookup.terminfo_dirs) {
    settings.lookup.home = terminfo::terminfo_home(platform::get_env("USERPROFILE"),
                                                   platform::user_profile_directory());
  }
  settings.msyscon = platform::get_env("MSYSCON");
  return settings;
}

}  // namespace

std::unique_ptr<Terminal> make_stdout_terminal() {
  auto description = terminfo::find_description(settings_from_environment());
  if (!description) return make_plain_stdout_terminal();
  return std::make_unique<terminfo::DescriptionTerminal>(std::move(*description),
                                                         platform::write_stdout);
}

}  // namespace suite
