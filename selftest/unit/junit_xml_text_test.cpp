/*
 * Checks the three text helpers of the XML reports, two by table and one by a single example.
 * xml_text replaces what XML cannot carry and leaves markup alone; xml_character_data wraps text
 * in CDATA sections; xml_attribute_escaped escapes a value for double quotes. Inputs are given as
 * raw bytes, since control characters and broken UTF-8 are the cases that matter.
 */
#include <gtest/gtest.h>

#include "harness/reports/xml_text.hpp"

namespace {

struct TextCase {
  std::string input;
  std::string expected;
};

// PrintToString quotes and escapes the input, so control bytes stay readable in a failure message.
void PrintTo(const TextCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.input);
}

// U+FFFD, the replacement character, in UTF-8.
constexpr const char* kFffd = "\xEF\xBF\xBD";

class XmlTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(XmlTextTest, KeepsOnlyWhatXmlCanCarry) {
  EXPECT_EQ(suite::xml_text(GetParam().input), GetParam().expected);
}

// The NUL is built by length because a literal "\0" would convert to an empty string. The literal
// before "b" is cut in two, or the hex escape would take the b as a digit. Invalid bytes are
// replaced one by one: C0 80 gives two replacements. U+FFFE and U+FFFF are well-formed UTF-8 but
// not XML characters, so each is replaced as a whole.
INSTANTIATE_TEST_SUITE_P(
    Table, XmlTextTest,
    testing::Values(TextCase{"plain <text> & \"quotes\"", "plain <text> & \"quotes\""},
                    TextCase{"\t\n\r", "\t\n\r"}, TextCase{"\x7f", "\x7f"},
                    TextCase{std::string(1, '\0'), kFffd},
                    TextCase{
                        "a\x01\x08\x0b\x0c\x0e\x1f"
                        "b",
                        std::string("a") + kFffd + kFffd + kFffd + kFffd + kFffd + kFffd + "b"},
                    TextCase{"\xEF\xBF\xBE|\xEF\xBF\xBF", std::string(kFffd) + "|" + kFffd},
                    TextCase{"caf\xC3\xA9 \xF0\x9F\x90\xA6", "caf\xC3\xA9 \xF0\x9F\x90\xA6"},
                    TextCase{"x\xFFy\xC0\x80", std::string("x") + kFffd + "y" + kFffd + kFffd}));

class CharacterDataTest : public testing::TestWithParam<TextCase> {};

TEST_P(CharacterDataTest, SplitsIntoSectionsWithoutLineEnds) {
  EXPECT_EQ(suite::xml_character_data(GetParam().input), GetParam().expected);
}

// "a]]>b" closes its section after "]]" and opens the next before ">", so neither holds the full
// terminator. "<?" is parted in the same way. Empty input still gives one empty section.
INSTANTIATE_TEST_SUITE_P(
    Table, CharacterDataTest,
    testing::Values(TextCase{"", "<![CDATA[]]>"}, TextCase{"a < b & c", "<![CDATA[a < b & c]]>"},
                    TextCase{"a]]>b", "<![CDATA[a]]]]><![CDATA[>b]]>"},
                    TextCase{"<?xml?>", "<![CDATA[<]]><![CDATA[?xml?>]]>"},
                    TextCase{"a\nb", "<![CDATA[a]]>&#xA;<![CDATA[b]]>"},
                    TextCase{"a]]>b\n", "<![CDATA[a]]]]><![CDATA[>b]]>&#xA;<![CDATA[]]>"},
                    // The empty sections between consecutive line feeds are left out; the ones at
                    // the ends stay.
                    TextCase{"\n\n\n", "<![CDATA[]]>&#xA;&#xA;&#xA;<![CDATA[]]>"},
                    TextCase{"a\n\nb", "<![CDATA[a]]>&#xA;&#xA;<![CDATA[b]]>"},
                    TextCase{"]]\n", "<![CDATA[]]]]>&#xA;<![CDATA[]]>"},
                    // A carriage return is a reference too: inside a section a reader would
                    // turn it into a line feed.
                    TextCase{"a\r\nb\r", "<![CDATA[a]]>&#xD;&#xA;<![CDATA[b]]>&#xD;<![CDATA[]]>"},
                    TextCase{"\r\r\n\r", "<![CDATA[]]>&#xD;&#xD;&#xA;&#xD;<![CDATA[]]>"},
                    // Text that itself looks like a section opener stays text.
                    TextCase{"x<![CDATA[\ny", "<![CDATA[x<![CDATA[]]>&#xA;<![CDATA[y]]>"}));

// The value is meant for double quotes, so the apostrophe stays, as do ">" and the tab.
TEST(XmlAttribute, EscapesAmpersandLessThanQuoteAndLineFeed) {
  EXPECT_EQ(suite::xml_attribute_escaped("a & b < c > \"d\" 'e'\nf\tg"),
            "a &amp; b &lt; c > &quot;d&quot; 'e'&#xA;f\tg");
}

}  // namespace
