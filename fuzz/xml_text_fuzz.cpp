// The XML escapers checked by round trip: the text is fit for an XML document, and the
// character data and attribute forms, read back by a decoder written here from the XML
// grammar, give back exactly that text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "harness/reports/xml_text.hpp"
#include "text/utf8.hpp"

namespace {

constexpr std::string_view kOpen = "<![CDATA[";
constexpr std::string_view kClose = "]]>";
constexpr std::string_view kLineFeed = "&#xA;";
constexpr std::string_view kCarriageReturn = "&#xD;";

// Every character is one XML 1.0 can carry: tab, line feed, carriage return, or from
// U+0020 up, but not U+FFFE or U+FFFF.
bool only_xml_characters(std::string_view text) {
  if (!text::is_valid_utf8(text)) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') return false;
    if (text.substr(i, 3) == "\xEF\xBF\xBE" || text.substr(i, 3) == "\xEF\xBF\xBF") return false;
  }
  return true;
}

// Element content made of CDATA sections and line end references only, as a parser
// reads it: a section ends at the first "]]>". The escaper also promises sections
// without a line feed, a carriage return or "<?".
std::optional<std::string> decode_character_data(std::string_view data) {
  std::string out;
  while (!data.empty()) {
    if (data.starts_with(kLineFeed)) {
      out += '\n';
      data.remove_prefix(kLineFeed.size());
    } else if (data.starts_with(kCarriageReturn)) {
      out += '\r';
      data.remove_prefix(kCarriageReturn.size());
    } else if (data.starts_with(kOpen)) {
      data.remove_prefix(kOpen.size());
      const std::size_t end = data.find(kClose);
      if (end == std::string_view::npos) return std::nullopt;
      const std::string_view section = data.substr(0, end);
      if (section.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
      if (section.find("<?") != std::string_view::npos) return std::nullopt;
      out += section;
      data.remove_prefix(end + kClose.size());
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// An attribute value between quotation marks: no raw quotation mark, "<" or line feed,
// and "&" only in the references the escaper writes.
std::optional<std::string> decode_attribute(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size();) {
    const char c = value[i];
    if (c == '"' || c == '<' || c == '\n') return std::nullopt;
    if (c != '&') {
      out += c;
      ++i;
      continue;
    }
    const std::string_view rest = value.substr(i);
    bool known = false;
    for (const auto& [reference, character] : {std::pair<std::string_view, char>{"&amp;", '&'},
                                               {"&lt;", '<'},
                                               {"&quot;", '"'},
                                               {kLineFeed, '\n'}}) {
      if (rest.starts_with(reference)) {
        out += character;
        i += reference.size();
        known = true;
        break;
      }
    }
    if (!known) return std::nullopt;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = suite::xml_text(bytes);
  if (!only_xml_characters(text)) std::abort();
  // Text that XML can carry already passes unchanged.
  if (only_xml_characters(bytes) && text != bytes) std::abort();
  if (decode_character_data(suite::xml_character_data(text)) != text) std::abort();
  if (decode_attribute(suite::xml_attribute_escaped(text)) != text) std::abort();
  return 0;
}
