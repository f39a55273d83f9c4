// The tool under test's executable, fixed when a suite executable is built.
#pragma once

namespace driver {

// Absolute path, started as is. Each suite executable compiles its definition
// (tool_path.cpp) with a path of its own (suite_define_tool_path), so one driver serves
// suites built against different tools.
extern const char kZarnExePath[];

}  // namespace driver
