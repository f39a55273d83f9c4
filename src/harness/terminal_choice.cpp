#include "terminal.hpp"

namespace suite {

// Without a terminal description, the console form serves.
std::unique_ptr<Terminal> make_stdout_terminal() {
  return make_plain_stdout_terminal();
}

}  // namespace suite
