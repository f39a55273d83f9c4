// The test double's fault layer: ZARN_DOUBLE_FAULT holds fault names separated by commas.
// An unknown name ends the run with exit 2, so a misspelt fault never passes unnoticed.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "zarn/fault.hpp"

namespace zarn {

namespace {

// Answers whether a named fault is switched on for this process. The first query reads the
// environment variable, splits it at the commas and turns each name into its enum value through a
// fixed table. The resulting set is kept, so later queries are lookups and later changes to the
// variable have no effect.
struct FaultName {
  std::string_view name;
  Fault fault;
};

constexpr FaultName fault_names[] = {
    {"setup_exit_1", Fault::setup_exit_1},
    {"setup_no_ready", Fault::setup_no_ready},
    {"ready_on_stdout", Fault::ready_on_stdout},
    {"stop_all_exit_1", Fault::stop_all_exit_1},
    {"stopped_on_stdout", Fault::stopped_on_stdout},
    {"deliver_exit_2", Fault::deliver_exit_2},
    {"deliver_missing_exit_2", Fault::deliver_missing_exit_2},
    {"deliver_missing_silent", Fault::deliver_missing_silent},
    {"sent_on_stdout", Fault::sent_on_stdout},
    {"normal_send_exit_1", Fault::normal_send_exit_1},
    {"reply_silent", Fault::reply_silent},
    {"list_hint_on_stdout", Fault::list_hint_on_stdout},
    {"list_hint_short", Fault::list_hint_short},
    {"list_terse_pending", Fault::list_terse_pending},
    {"list_terse_dump", Fault::list_terse_dump},
    {"list_verbose_no_dump", Fault::list_verbose_no_dump},
    {"list_verbose_no_pending", Fault::list_verbose_no_pending},
    {"list_no_active", Fault::list_no_active},
    {"resume_lists_worker", Fault::resume_lists_worker},
    {"resume_exit_1", Fault::resume_exit_1},
    {"cleanup_exit_1", Fault::cleanup_exit_1},
    {"poll_silent", Fault::poll_silent},
    {"poll_stored_bare", Fault::poll_stored_bare},
    {"poll_ignores_stored", Fault::poll_ignores_stored},
    {"deferred_wakes", Fault::deferred_wakes},
    {"deferred_printed_at_once", Fault::deferred_printed_at_once},
    {"send_no_wake", Fault::send_no_wake},
    {"poll_exit_1_on_wake", Fault::poll_exit_1_on_wake},
    {"poll_drop_deferred", Fault::poll_drop_deferred},
    {"poll_only_deferred", Fault::poll_only_deferred},
    {"resolution_exit_2", Fault::resolution_exit_2},
    {"resolution_silent", Fault::resolution_silent},
    {"deliver_no_send_hint", Fault::deliver_no_send_hint},
    {"live_lowercase_usage", Fault::live_lowercase_usage},
    {"live_capitalised_usage", Fault::live_capitalised_usage},
    {"signoff_rejects_true", Fault::signoff_rejects_true},
    {"abort", Fault::abort},
    {"flood_stdout", Fault::flood_stdout},
    {"stderr_invalid_utf8", Fault::stderr_invalid_utf8},
    {"close_stdin", Fault::close_stdin},
    {"stdout_grandchild", Fault::stdout_grandchild},
    {"hold_stdout", Fault::hold_stdout},
};

// Compares exactly, so case and spaces count: " abort" is unknown. A failed lookup exits the
// process, so no caller has to handle a missing fault.
Fault named_fault(std::string_view name) {
  for (const auto& entry : fault_names) {
    if (entry.name == name) return entry.fault;
  }
  // The name is a view into the whole list with no terminator of its own, hence the explicit
  // length.
  std::fprintf(stderr, "zarn_double: unknown fault '%.*s' in ZARN_DOUBLE_FAULT\n",
               static_cast<int>(name.size()), name.data());
  std::exit(2);
}

std::set<Fault> faults_from_environment() {
  std::set<Fault> faults;
  const char* value = std::getenv("ZARN_DOUBLE_FAULT");
  // An unset variable is treated like an empty one and gives an empty set.
  std::string_view rest = value == nullptr ? "" : value;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view name = rest.substr(0, comma);
    // Empty pieces are skipped and repeats collapse in the set: "abort,,abort," gives one fault.
    if (!name.empty()) faults.insert(named_fault(name));
    // Without a comma, the piece just taken was the last, and the empty rest ends the loop; npos +
    // 1 would wrap to 0 and read the same name forever.
    rest = comma == std::string_view::npos ? "" : rest.substr(comma + 1);
  }
  return faults;
}

}  // namespace

// The static is initialised once, on the first call, even with several threads. A misspelt name
// therefore ends the run at that first query, whichever fault it asks about, and not at program
// start.
bool fault(Fault fault) {
  static const std::set<Fault> active = faults_from_environment();
  return active.contains(fault);
}

}  // namespace zarn
