// The tool under test's executable, fixed when a suite executable is built.
#pragma once

namespace driver {

// Absolute path, started as is. Each suite executable defines it in a source file that
// its build generates (suite_define_tool_path), so one driver serves suites built against
// different tools.
extern const char kZarnExePath[];

}  // namespace driver
