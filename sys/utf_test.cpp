/*
 * Checks both conversions on valid text of one to four bytes per character, and on malformed input
 * in each direction.
 */
#include "sys/utf.hpp"

#include <gtest/gtest.h>

namespace quorv::sys {
namespace {

TEST(Utf, RoundTripsEveryPlane) {
  const std::string text = "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80";  // a, é, 日, 😀
  const std::u16string wide = utf8_to_utf16(text);
  EXPECT_EQ(wide, (std::u16string{u'a', u'\u00e9', u'\u65e5', 0xD83D, 0xDE00}));
  EXPECT_EQ(utf16_to_utf8(wide), text);
}

TEST(Utf, UnpairedSurrogatesBecomeReplacement) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::u16string in;
    std::string out;
  };
  // A high surrogate followed by another is replaced alone; the second still pairs with the low
  // one after it.
  const Case cases[] = {
      {{0xD800}, fffd},
      {{0xDC00, u'x'}, fffd + "x"},
      {{u'x', 0xD83D}, "x" + fffd},
      {{0xD83D, 0xD83D, 0xDE00}, fffd + "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf16_to_utf8(c.in), c.out);
}

TEST(Utf, MalformedUtf8BecomesReplacement) {
  // One U+FFFD per rejected byte: after ED fails, A0 and 80 are each refused as leads, hence
  // three.
  const struct {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"\xC3", u"\uFFFD"},               // truncated
      {"\xC0\xAF", u"\uFFFD\uFFFD"},     // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xFF" "a", u"\uFFFDa"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_to_utf16(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace quorv::sys
