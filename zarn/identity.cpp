/*
 * Works out which perch a command acts for, trying the caller's session first and the agent host's
 * file second. A source with no answer lets the search go on, while an ambiguous or malformed
 * answer ends it through fail. Nothing is cached, so each call reads its sources anew.
 */
#include "zarn/identity.hpp"

#include <vector>

#include "zarn/errors.hpp"
#include "zarn/files.hpp"
#include "zarn/json.hpp"
#include "zarn/os.hpp"
#include "zarn/perch_id.hpp"
#include "zarn/text.hpp"

namespace zarn {

namespace {

// Being noreturn, it can stand as the last statement of resolve_identity, which then needs no
// return value there.
[[noreturn]] void fail(const std::string& reason, std::string_view hint) {
  throw CommandError(kExitFailure, "Could not determine your perch: " + reason,
                     Failure::no_identity, std::string(hint));
}

// The `last_used` id of the agent host, when it names one.
std::optional<std::string> last_used_id(const std::filesystem::path& ids_file) {
  const auto text = read_file(ids_file);
  const auto members = text ? parse_json_object(*text) : std::nullopt;
  if (!members) return std::nullopt;
  const auto found = members->find("last_used");
  // A last_used of 7 is refused although its text is not empty: that text is JSON source, not a
  // decoded string.
  if (found == members->end() || !found->second.is_string || found->second.text.empty()) {
    return std::nullopt;
  }
  return found->second.text;
}

}  // namespace

std::string resolve_identity(const Context& context, std::string_view hint) {
  if (auto session = os::get_env("ZARN_SESSION_ID")) {
    std::vector<std::string> matches;
    for (const auto& id : context.store.ids()) {
      const auto info = context.store.info(id);
      if (info && info->session_id == *session) matches.push_back(id);
    }
    // No match is no error: the search goes on with the host's file.
    if (matches.size() == 1) return matches.front();
    if (matches.size() > 1) {
      fail("several perches belong to session '" + shown(*session) + "' (" + join(matches, ", ") +
               "); give your perch id",
           hint);
    }
  }
  if (context.home) {
    const auto ids_file = *context.home / ".claude" / "LIVE_AGENT_IDS.json";
    if (auto id = last_used_id(ids_file)) {
      // The file's id is checked before use, and a bad one is reported rather than passed over.
      if (auto problem = perch_id_problem(*id)) {
        fail("last_used in " + shown(utf8_text(ids_file)) + " is not a valid perch id: " + *problem,
             hint);
      }
      return *id;
    }
  }
  fail(
      "no perch id was given, no perch belongs to the session in ZARN_SESSION_ID, and "
      "<home>/.claude/LIVE_AGENT_IDS.json names no last_used id; give your perch id",
      hint);
}

}  // namespace zarn
