// Who the caller is, when a command acts for it and its id was not given.
#pragma once

#include <string>
#include <string_view>

#include "zarn/context.hpp"

namespace zarn {

// In this order: the one perch whose session is ZARN_SESSION_ID; the last id the agent
// host used (`last_used` in <home>/.claude/LIVE_AGENT_IDS.json). Fails with exit 1 and
// "Could not determine your perch", followed by `hint` when given.
std::string resolve_identity(const Context& context, std::string_view hint = {});

}  // namespace zarn
