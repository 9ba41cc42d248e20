#include "journal/text_lines.hpp"

#include <gtest/gtest.h>

namespace quorv::journal {
namespace {

TEST(ValidUtf8Length, StopsAtTheFirstSequenceThatIsNotStrictUtf8) {
  const struct {
    std::string text;
    std::size_t length;
  } cases[] = {
      {"", 0},
      {"plain ascii, longer than one word", 33},
      {"01234567\xFF", 8},                   // after a whole word of ASCII
      {"0123456789\xC3", 10},                // a character cut at the end
      {"\xC3\xA9t\xC3\xA9 0123456789", 16},  // two-byte characters before the words
      {"0123456\xE2\x82\xAC"
       "0123456789",
       20},                             // a three-byte character across a word border
      {"01234567\xED\xA0\x80", 8},      // a surrogate
      {"ab\xC0\xAF", 2},                // an overlong form
      {"abc\xF4\x90\x80\x80", 3},       // above U+10FFFF
      {"\xF0\x9F\x94\x92 ok \x80", 8},  // a lone continuation byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valid_utf8_length(c.text), c.length) << c.text;
    EXPECT_EQ(is_valid_utf8(c.text), c.length == c.text.size()) << c.text;
  }
}

}  // namespace
}  // namespace quorv::journal
