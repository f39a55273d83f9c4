// What a run of zarn was asked to do: the command and its parsed arguments.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

enum class Command {
  setup,
  stop,
  deliver,
  send,
  reply,
  poll,
  list,
  session_resume,
  cleanup_session,
  reboot,
  live_commune,
  live_signoff,
  live_psyche_download,
};

struct Args {
  std::vector<std::string> positional;
  std::vector<std::string> flags;  // the options given, e.g. "--once"

  bool has(std::string_view flag) const {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
  }
};

}  // namespace zarn
