// A perch id names a directory under the zarnery, so it must be a plain name: it can
// never lead a path outside the zarnery.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zarn {

// Why `id` is not a valid perch id, or nothing when it is one.
std::optional<std::string> perch_id_problem(std::string_view id);

// Throws a usage error (exit 2) naming `what` (e.g. "perch id") when `id` is invalid.
void require_perch_id(std::string_view id, std::string_view what = "perch id");

}  // namespace zarn
