// The tool under test of the suite executable this file is compiled into. Each such
// executable compiles it with a SUITE_ZARN_EXE_PATH of its own (suite_define_tool_path),
// a compile definition that a multi-config build gives per configuration.
#include "driver/tool_path.hpp"

namespace driver {
const char kZarnExePath[] = SUITE_ZARN_EXE_PATH;
}  // namespace driver
