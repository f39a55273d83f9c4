// The test double's fault layer: ZARN_DOUBLE_FAULT holds fault names separated by commas.
// An unknown name ends the run with exit 2, so a misspelt fault never passes unnoticed.
#include "faults.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

#include "zarn/os.hpp"

namespace zarn_double {

namespace {

struct FaultName {
  std::string_view name;
  Fault fault;
};

constexpr FaultName kFaultNames[] = {
#define ZARN_FAULT_NAME(name, what) {#name, Fault::name},
    ZARN_FAULTS(ZARN_FAULT_NAME)
#undef ZARN_FAULT_NAME
};

Fault named_fault(std::string_view name) {
  for (const auto& entry : kFaultNames) {
    if (entry.name == name) return entry.fault;
  }
  std::fprintf(stderr, "zarn_double: unknown fault '%.*s' in ZARN_DOUBLE_FAULT\n",
               static_cast<int>(name.size()), name.data());
  std::exit(2);
}

std::set<Fault> faults_from_environment() {
  std::set<Fault> faults;
  const char* value = std::getenv("ZARN_DOUBLE_FAULT");
  std::string_view rest = value == nullptr ? "" : value;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view name = rest.substr(0, comma);
    if (!name.empty()) faults.insert(named_fault(name));
    rest = comma == std::string_view::npos ? "" : rest.substr(comma + 1);
  }
  return faults;
}

// With ZARN_DOUBLE_PID_FILE set, every process of the double appends its id to that file
// as it starts, so a test can check afterwards that none of them is still alive.
const bool kPidRecorded = [] {
  const char* path = std::getenv("ZARN_DOUBLE_PID_FILE");
  if (path == nullptr || *path == '\0') return false;
  std::ofstream(path, std::ios::app) << zarn::os::current_process_id() << '\n';
  return true;
}();

}  // namespace

bool fault(Fault fault) {
  static const std::set<Fault> kActive = faults_from_environment();
  return kActive.contains(fault);
}

}  // namespace zarn_double
