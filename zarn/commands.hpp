// The commands of zarn. Each gets its parsed arguments and answers the exit code, or
// throws CommandError.
#pragma once

#include "zarn/context.hpp"
#include "zarn/errors.hpp"
#include "zarn/invocation.hpp"

namespace zarn {

int setup_command(const Context& context, const Args& args);
// Takes either one id or --all and throws UsageError for both or neither. With --all it goes on
// past a perch that cannot be removed, then throws CommandError naming those left.
int stop_command(const Context& context, const Args& args);
int reboot_command(const Context& context, const Args& args);
int list_command(const Context& context, const Args& args);
int deliver_command(const Context& context, const Args& args);
int send_command(const Context& context, const Args& args);
int reply_command(const Context& context, const Args& args);
// Answers 0 rather than an error when the perch is removed during the poll, with or without
// --once.
int poll_command(const Context& context, const Args& args);
int session_resume_command(const Context& context, const Args& args);
int cleanup_session_command(const Context& context, const Args& args);
int live_commune_command(const Context& context, const Args& args);
int live_signoff_command(const Context& context, const Args& args);
int live_psyche_download_command(const Context& context, const Args& args);

}  // namespace zarn
