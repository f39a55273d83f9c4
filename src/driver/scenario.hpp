// Everything a scenario file uses: the driver's runs, fixture steps and checks, the texts
// of its messages, and the runner it hands its case table to. One include keeps the top of
// the scenario file short, where its first fixture steps stand.
#pragma once

#include "driver/background_run.hpp"
#include "driver/case_support.hpp"
#include "driver/checked.hpp"
#include "driver/checks.hpp"
#include "driver/output_watch.hpp"
#include "driver/position.hpp"
#include "driver/rendering.hpp"
#include "driver/sandbox_home.hpp"
#include "driver/tool_command.hpp"
#include "driver/tool_path.hpp"
#include "driver/transcript.hpp"
#include "harness/run/failure.hpp"
#include "harness/run/run_suite.hpp"
#include "platform/environment.hpp"
#include "platform/error_text.hpp"
#include "text/quoted.hpp"
#include "text/utf8.hpp"
