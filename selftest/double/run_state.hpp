// What the double's console and store both know of the run: the command it does, once the
// command line has named it.
#pragma once

#include <optional>

#include "zarn/invocation.hpp"

namespace zarn_double {

struct RunState {
  std::optional<zarn::Command> command;

  bool running(zarn::Command wanted) const { return command == wanted; }
};

}  // namespace zarn_double
