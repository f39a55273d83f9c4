// The runner entry: parse the command line, then list or run the cases.
#pragma once

#include <string>
#include <vector>

#include "harness/cases/case.hpp"
#include "harness/run/exit_cleanup.hpp"

namespace suite {

// What the cases of a suite bring to the runner, which knows nothing of what they drive.
struct CaseSupport {
  // How messages name the cases' own directories.
  DirectoryNames directories;
  // Done once on the coordinating thread before the first case of a run starts (never for
  // a listing or the help): a look at what every case needs, which says on standard error
  // what it finds wrong. Null: nothing to look at.
  void (*before_first_case)() = nullptr;
};

// Returns 0 after a run in which no case failed, after help and after a listing; every
// failure ends the process itself with status 101.
int run_suite(const std::vector<std::string>& args, CaseTable table,
              const CaseSupport& support = {});

}  // namespace suite
