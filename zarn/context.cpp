/*
 * Takes from the environment where a run keeps its files and who its caller is, reading it afresh
 * on each call.
 */
#include "zarn/context.hpp"

#include <chrono>
#include <cstdio>

#include "zarn/errors.hpp"
#include "zarn/files.hpp"
#include "zarn/os.hpp"

namespace zarn {

namespace fs = std::filesystem;

Locations find_locations() {
  auto home = os::home_directory();
  fs::path qmr_home;
  // QMR_HOME wins over the home directory, so a run without a home still works when it is set; the
  // home returned is then empty.
  if (auto configured = os::get_env("QMR_HOME")) {
    qmr_home = utf8_path(*configured);
  } else if (home) {
    qmr_home = *home / ".qmr";
  } else {
    throw CommandError(kExitFailure, "zarn: cannot find the home directory: set HOME or QMR_HOME");
  }
  return Locations{std::move(home), qmr_home / "zarnery"};
}

namespace {

std::string utc_now() {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  // Whole days since the epoch give the date, the remainder the time: 90061 s is day 1 plus 3661
  // s, written 1970-01-02T01:01:01Z.
  const auto day = floor<days>(now);
  const year_month_day date(day);
  const hh_mm_ss time(now - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

}  // namespace

PerchInfo describe_new_perch(const std::string& id) {
  PerchInfo info;
  info.zarn_id = id;
  // The process that started this run, not the run itself.
  info.pid = os::parent_process_id();
  info.started = utc_now();
  info.session_id = os::get_env("ZARN_SESSION_ID").value_or("");
  return info;
}

}  // namespace zarn
