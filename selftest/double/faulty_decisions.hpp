// The decisions of zarn's commands as the faults switched on change them.
#pragma once

#include "zarn/decisions.hpp"

namespace zarn_double {

// zarn's own decisions, but for those a fault of this run changes.
zarn::Decisions faulty_decisions();

}  // namespace zarn_double
