/*
 * Looks, before any case runs, at whether the tool can be started and whether sandbox homes can be
 * made, and writes a warning to standard error for whichever fails. It only warns: the run goes
 * on.
 */
#include "driver/case_support.hpp"

#include <string>

#include "driver/tool_path.hpp"
#include "platform/console.hpp"
#include "platform/dirs.hpp"
#include "platform/error_text.hpp"
#include "platform/files.hpp"

namespace driver {

void look_before_the_first_case() {
  // A warning that cannot be written is no reason to stop the run.
  if (const platform::Result<void> runnable = platform::check_runnable_file(kZarnExePath);
      !runnable) {
    (void)platform::write_stderr(
        "warning: the tool under test cannot be run: " + std::string(kZarnExePath) + ": " +
        platform::describe_error(runnable.error()) + "\n");
  }
  // Looked at even when the tool path has failed, so one run can show both warnings.
  const std::filesystem::path homes_in = platform::temp_directory();
  if (const platform::Result<void> writable = platform::check_writable_directory(homes_in);
      !writable) {
    (void)platform::write_stderr("warning: no sandbox home can be made in " + homes_in.string() +
                                 ": " + platform::describe_error(writable.error()) + "\n");
  }
}

}  // namespace driver
