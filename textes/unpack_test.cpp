/*
 * Checks unpacking by compressing texts with zlib in the same raw format and inflating them again,
 * then feeds in damaged streams and malformed UTF-8.
 */
#include "textes/unpack.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

namespace quorv::textes {
namespace {

std::vector<std::uint8_t> deflate_raw(std::string_view text) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the worst-case size, so the single Z_FINISH call below can complete the
  // stream; the excess is cut afterwards.
  std::vector<std::uint8_t> out(deflateBound(&stream, text.size()));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

TEST(Unpack, InflatesWhateverTheSizeHint) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "    \"k." + std::to_string(i) + "\": \"t\xC3\xA9xte\",\n";
  const std::vector<std::uint8_t> packed = deflate_raw(text);
  // The text is 118890 bytes, so a hint of 1 forces 17 doublings, up to 131072, while the triple
  // hint checks that the unused tail is trimmed.
  for (std::size_t hint : {std::size_t{0}, std::size_t{1}, text.size(), text.size() * 3}) {
    EXPECT_EQ(unpack_catalogue_text(packed, hint), text) << hint;
  }
  EXPECT_EQ(unpack_catalogue_text(deflate_raw("")), "");
}

TEST(Unpack, DamagedStreamOrInvalidUtf8GivesAnEmptyText) {
  const std::vector<std::uint8_t> packed = deflate_raw("  en: {\n    \"k.a\": \"A\"\n  }\n");
  // Losing the last three bytes leaves the stream without its end, so inflate never reports
  // Z_STREAM_END.
  std::vector<std::uint8_t> truncated(packed.begin(), packed.end() - 3);
  EXPECT_FALSE(inflate_raw(truncated).has_value());
  EXPECT_EQ(unpack_catalogue_text(truncated), "");
  // The low three bits of 0xFF announce a final block of the reserved type 3, which inflate
  // rejects at once.
  const std::vector<std::uint8_t> garbage = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(unpack_catalogue_text(garbage), "");
  // This stream inflates correctly; it is the UTF-8 check that refuses it, because "(" cannot
  // follow the lead byte 0xC3.
  EXPECT_EQ(unpack_catalogue_text(deflate_raw("  en: {\n    \"k.a\": \"\xC3(\"\n")), "");
}

TEST(Unpack, StrictUtf8) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"plain", true},
      {"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", true},  // é, 中, 😀
      {"\xF4\x8F\xBF\xBF", true},                      // U+10FFFF
      {"\xC3", false},                                 // truncated
      {"\xC0\xAF", false},                             // overlong
      {"\xE0\x80\xAF", false},                         // overlong
      {"\xED\xA0\x80", false},                         // encoded surrogate
      {"\xF4\x90\x80\x80", false},                     // above U+10FFFF
      {"\x80", false},                                 // lone continuation
      {"\xFF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace quorv::textes
