#include "zarn/perch_id.hpp"

#include "zarn/errors.hpp"

namespace zarn {

std::optional<std::string> perch_id_problem(std::string_view id) {
  if (id.empty()) return "it is empty";
  if (id.find('\0') != std::string_view::npos) return "it contains a NUL character";
  if (id.find_first_of("/\\") != std::string_view::npos) return "it contains a path separator";
  // On Windows a colon makes a drive-relative path or an alternate data stream.
  if (id.find(':') != std::string_view::npos) return "it contains ':'";
  // Names starting with a dot ("." and ".." among them) are kept for zarn's own entries.
  if (id.front() == '.') return "it starts with '.'";
  return std::nullopt;
}

void require_perch_id(std::string_view id, std::string_view what) {
  if (auto problem = perch_id_problem(id)) {
    std::string shown(id);
    for (char& c : shown) {
      if (c == '\0') c = '?';
    }
    throw CommandError(exit_usage,
                       "zarn: invalid " + std::string(what) + " '" + shown + "': " + *problem);
  }
}

}  // namespace zarn
