// The production zarn: no fault is ever switched on.
#include "zarn/fault.hpp"

namespace zarn {

bool fault(Fault) {
  return false;
}

}  // namespace zarn
