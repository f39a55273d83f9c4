#include "platform/launch_state.hpp"

namespace platform {

// A Windows process inherits no signal state or file-creation mask; the console's modes
// are not noted.
void undo_launcher_leftovers() noexcept {}
void remember_terminal_modes() noexcept {}
void restore_terminal_modes() noexcept {}

}  // namespace platform
