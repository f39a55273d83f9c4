// XML text as the JUnit report writes it.
#pragma once

#include <string>
#include <string_view>

namespace suite {

// Bytes made fit for an XML 1.0 document: decoded as UTF-8 (invalid sequences become
// U+FFFD), and the characters XML cannot carry at all, not even as references (control
// characters other than tab, line feed and carriage return; U+FFFE; U+FFFF), also become
// U+FFFD. Without this, one stray byte in a case's output would make the whole document
// unreadable.
std::string xml_text(std::string_view bytes);

// Text (already xml_text) as CDATA sections that hold no line end: "]]>" and "<?" are
// split across sections, and every line feed becomes the reference &#xA; and every
// carriage return &#xD; between sections. A reader turns a carriage return written inside
// a section into a line feed, so a CRLF line would read back as two line feeds. Consecutive
// line ends share one gap instead of leaving empty sections between them.
std::string xml_character_data(std::string_view text);

// Text (already xml_text) for a double-quoted attribute value: &, <, the quotation mark
// and the line feed are written as references; everything else unchanged.
std::string xml_attribute_escaped(std::string_view text);

}  // namespace suite
