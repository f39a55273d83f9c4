// A perch id names a directory under the zarnery and a file under other perches, on every
// system zarn runs on: one rule holds everywhere, so that a home written on one system
// works on the others and no id can lead a path outside the zarnery or forge the line-based
// message format.
//
// A valid id is valid UTF-8 of 1 to 63 characters (code points): 63 characters of up to
// four bytes fit the 255 bytes of a file name on Linux and macOS file systems, and the 255
// UTF-16 units of one on Windows. It holds no control character (C0, DEL, C1), no invisible
// format character (zero-width, bidirectional controls), line separator or character that
// shows as nothing (variation selectors, Hangul fillers), which would let one id display as
// another, and none of < > : " / \ | ? * and `,` (which separates ids in
// listings). It does not start with '-' (it could not be named on a command line), does not
// start or end with white space, does not start or end with a dot (names starting with one
// are zarn's own), and is not a device name Windows reserves (CON, PRN, AUX, NUL, CONIN$,
// CONOUT$, COM0-COM9, LPT0-LPT9 and the forms with superscript digits, in any case, with or without
// an extension).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zarn {

inline constexpr std::size_t kMaxPerchIdCharacters = 63;

// Which rule `id` breaks, or nothing when it is a valid perch id.
std::optional<std::string> perch_id_problem(std::string_view id);

// Which rule a name found in the zarnery breaks that even a perch set up under earlier rules
// must keep to be reached: valid UTF-8, no control character or line separator (it would
// forge the lines zarn prints), no path separator, no leading dot (zarn's own names), and on
// Windows no device name. The rules of perch_id_problem guard new names; a perch stored
// under a name that keeps these is listed, polled, sent to and stopped all the same.
std::optional<std::string> stored_name_problem(std::string_view name);

// The form under which `id` names a perch: its letters in one case, as a file system that
// ignores case compares names (ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic, Armenian,
// full-width Latin). Two ids with one key are one perch on Windows, so zarn keeps them one
// perch everywhere: the second is refused.
std::u32string perch_id_key(std::string_view id);

// Throws a usage error (exit 2) naming `what` (e.g. "perch id") and the rule when `id` is
// invalid.
void require_perch_id(std::string_view id, std::string_view what = "perch id");

}  // namespace zarn
