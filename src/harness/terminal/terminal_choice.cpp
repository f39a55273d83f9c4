// Chooses the terminal facility of standard output: a terminal description when TERM
// names one (or the mintty window provides one), else the console form.
#include <memory>
#include <utility>

#include "harness/terminal/terminal.hpp"
#include "harness/terminal/terminfo/description_terminal.hpp"
#include "platform/console.hpp"

namespace suite {

std::unique_ptr<Terminal> make_stdout_terminal(const terminfo::DescriptionSettings& settings) {
  auto description = terminfo::find_description(settings);
  if (!description) return make_plain_stdout_terminal();
  return std::make_unique<terminfo::DescriptionTerminal>(std::move(*description),
                                                         platform::write_stdout);
}

}  // namespace suite
