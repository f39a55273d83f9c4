#include "harness/reports/xml_text.hpp"

#include "text/utf8.hpp"

namespace suite {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kOpen = "<![CDATA[";
constexpr std::string_view kClose = "]]>";

bool is_xml_control(unsigned char byte) {
  return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
}

}  // namespace

std::string xml_text(std::string_view bytes) {
  const std::string decoded = text::decode_lossy(bytes);
  std::string out;
  out.reserve(decoded.size());
  const std::string_view chars(decoded);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const auto byte = static_cast<unsigned char>(chars[i]);
    // In valid UTF-8 the byte EF only ever leads a sequence, so this finds exactly
    // U+FFFE (EF BF BE) and U+FFFF (EF BF BF).
    if (chars.substr(i, 3) == "\xEF\xBF\xBE" || chars.substr(i, 3) == "\xEF\xBF\xBF") {
      out += kReplacement;
      i += 2;
    } else if (is_xml_control(byte)) {
      out += kReplacement;
    } else {
      out += chars[i];
    }
  }
  return out;
}

std::string xml_character_data(std::string_view text) {
  std::string out(kOpen);
  // True right after a line end's gap, while the section opened after it is still empty.
  bool section_just_opened = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("]]>")) {
      out += "]]]]><![CDATA[>";
      i += 3;
      section_just_opened = false;
    } else if (rest.starts_with("<?")) {
      out += "<]]><![CDATA[?";
      i += 2;
      section_just_opened = false;
    } else if (rest.front() == '\n' || rest.front() == '\r') {
      if (section_just_opened) {
        out.resize(out.size() - kOpen.size());  // the empty section is not written
      } else {
        out += kClose;
      }
      out += rest.front() == '\n' ? "&#xA;" : "&#xD;";
      out += kOpen;
      ++i;
      section_just_opened = true;
    } else {
      out += rest.front();
      ++i;
      section_just_opened = false;
    }
  }
  out += kClose;
  return out;
}

std::string xml_attribute_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\n':
        out += "&#xA;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace suite
