// The fatal-failure guard: a failure that cannot be caught still shows the failing
// case's captured output before the process stops.
#pragma once

namespace suite {

void install_fatal_failure_guard();
void remove_fatal_failure_guard();

}  // namespace suite
