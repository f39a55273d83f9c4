// Text zarn takes from outside (ids, bodies, file names, arguments) and how it shows it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

// The code points of `text`, or nothing when it is not valid UTF-8 (overlong forms,
// surrogates and values above U+10FFFF included).
std::optional<std::u32string> decode_utf8(std::string_view text);

// C0 controls, DEL and the C1 controls.
bool is_control(char32_t c);
// The invisible characters that change how the text around them shows: Unicode's format
// characters (zero-width spaces and joiners, bidirectional controls, ...), and the line
// and paragraph separators, which break a line where no line feed is.
bool is_invisible_format(char32_t c);

// The characters that show as nothing: Unicode's default-ignorable code points (variation
// selectors, Hangul fillers, ...) and the Braille blank. An id holding one would display as
// another id.
bool is_default_ignorable(char32_t c);

// `text` for an error line: control, invisible format and default-ignorable characters as \xNN
// (below 0x80) or \uNNNN, and bytes that are not UTF-8 as \xNN, so that the line stays one line and
// shows what was given.
std::string shown(std::string_view text);

// The texts one after another, `separator` before each once the joined text is not empty
// (empty texts at the start add none).
std::string join(const std::vector<std::string>& texts, std::string_view separator);

// `text` for a terminal: line feeds and tabs as they are, every other control character
// (escape sequences, carriage returns, C1 controls) written out as \xNN or \uNNNN, so that
// a message cannot move the cursor or rewrite what is already on the screen. Bytes that are
// not UTF-8 pass unchanged, but for 0x80-0x9F, the C1 controls of a terminal that reads
// bytes, which show as \xNN.
std::string terminal_safe(std::string_view text);

}  // namespace zarn
