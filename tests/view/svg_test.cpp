// XML escaping, the code page 437 labels and the numbers in the pictures.
#include "view/svg.h"

#include <gtest/gtest.h>

#include <string>

namespace tavix::view {
namespace {

// Checks the SVG writer's text output byte for byte: escaping first, then the conversion of code
// page 437, then number formatting, and last a whole document whose texts pass through the
// escaping. The tests share no state, so their order does not matter. The replacement character
// stands in the expected strings as its three UTF-8 bytes, ef bf bd.
TEST(Svg, EscapesTheFiveSpecialCharacters) {
  EXPECT_EQ(xml_escape("a & b < c > d \"e\" 'f'"),
            "a &amp; b &lt; c &gt; d &quot;e&quot; &apos;f&apos;");
  // An ampersand that already begins an entity is escaped again, so callers must pass raw text and
  // escape it once.
  EXPECT_EQ(xml_escape("&amp;"), "&amp;amp;");
  EXPECT_EQ(xml_escape(""), "");
}

TEST(Svg, KeepsValidUtf8AndReplacesWhatXmlForbids) {
  struct Case {
    std::string in, out;
  };
  // Broken UTF-8 gives one replacement per byte: the cut e2 94 gives two, the surrogate ed a0 80
  // three. U+FFFE is well formed, so its three bytes give just one. The NUL case needs its
  // explicit length, or the string would end before the x.
  const Case cases[] = {
      {"caf\xc3\xa9 \xe2\x94\x82 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x94\x82 \xf0\x9f\x98\x80"},
      {"tab\there\nLF\rCR", "tab\there\nLF\rCR"},
      {std::string("nul\0x", 5), "nul\xef\xbf\xbdx"},
      {"bell\x07", "bell\xef\xbf\xbd"},
      {"lone \x82 byte", "lone \xef\xbf\xbd byte"},
      {"cut \xe2\x94", "cut \xef\xbf\xbd\xef\xbf\xbd"},
      {"overlong \xc0\xaf", "overlong \xef\xbf\xbd\xef\xbf\xbd"},
      {"surrogate \xed\xa0\x80", "surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"not a character \xef\xbf\xbe", "not a character \xef\xbf\xbd"},
  };
  for (const Case& c : cases) EXPECT_EQ(xml_escape(c.in), c.out) << c.in;
}

TEST(Svg, Cp437BytesBecomeTheirCharacters) {
  EXPECT_EQ(cp437_to_utf8("Caf\x82"), "Caf\xc3\xa9");            // é
  EXPECT_EQ(cp437_to_utf8("\x9b\x9c"), "\xc2\xa2\xc2\xa3");      // ¢ £
  EXPECT_EQ(cp437_to_utf8("\xb3\xe1"), "\xe2\x94\x82\xc3\x9f");  // │ ß
  EXPECT_EQ(cp437_to_utf8("\x01"), "\xe2\x98\xba");              // ☺
  EXPECT_EQ(cp437_to_utf8("plain <text>"), "plain <text>");
  // Every byte turns into text XML accepts, escaped or not.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string escaped = xml_escape(cp437_to_utf8(all));
  EXPECT_EQ(escaped.find("\xef\xbf\xbd"), std::string::npos);
  EXPECT_EQ(escaped.find('<'), std::string::npos);
}

TEST(Svg, NumbersForAttributes) {
  EXPECT_EQ(fmt(1.26, 1), "1.3");
  EXPECT_EQ(fmt(2.0, 2), "2");
  // The value rounds to zero, and the minus sign must go with it.
  EXPECT_EQ(fmt(-0.01, 1), "0");
  EXPECT_EQ(fmt(-12.5, 2), "-12.5");
  // The product overflows to infinity, which has no form an attribute could hold.
  EXPECT_EQ(fmt(1e300 * 1e300, 1), "0");
  EXPECT_EQ(fmt_fixed(0.9, 2), "0.90");
  EXPECT_EQ(fmt_fixed(-0.0001, 2), "0.00");
  EXPECT_EQ(fmt_fixed(1995, 0), "1995");
}

TEST(Svg, DocumentEscapesTextsAndClosesGroups) {
  Svg svg(100, 50, "A & B");
  svg.open_group("class=\"g\"");
  svg.text(1, 2, "<label>", "class=\"t\"");
  svg.circle(3, 4, 5, "fill=\"red\"", "tip \"quoted\"");
  std::string doc = svg.finish();
  // With position 0, rfind can match only at the very start, so this proves nothing precedes the
  // declaration.
  EXPECT_EQ(doc.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
  EXPECT_NE(doc.find("<title>A &amp; B</title>"), std::string::npos);
  EXPECT_NE(doc.find(">&lt;label&gt;</text>"), std::string::npos);
  EXPECT_NE(doc.find("<title>tip &quot;quoted&quot;</title></circle>"), std::string::npos);
  // The group was never closed above; finish has to do it before closing the root.
  EXPECT_NE(doc.find("</g>\n</svg>\n"), std::string::npos);
}

}  // namespace
}  // namespace tavix::view
