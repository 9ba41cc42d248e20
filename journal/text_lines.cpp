/*
 * Decodes UTF-8 strictly and builds validation, repair, trimming and word splitting on one
 * decoder, sequence_at. Each caller walks the text by the length the decoder gives back, which is
 * at least one byte even for invalid input, so the loops end. Invalid bytes never count as white
 * space. The trimmed text and the words are views into the caller's bytes and must not outlive
 * them.
 */
#include "journal/text_lines.hpp"

#include <cstdint>
#include <cstring>

namespace quorv::journal {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Length of the valid sequence at `at`, or of its maximal invalid part (then
// `valid` is false). Never 0.
std::size_t sequence_at(std::string_view s, std::size_t at, bool& valid, char32_t& code) {
  // `at` must lie inside the text. The cast matters because a signed char would make bytes from
  // 0x80 up negative and pass them as ASCII.
  const auto b0 = static_cast<unsigned char>(s[at]);
  valid = false;
  if (b0 < 0x80) {
    valid = true;
    code = b0;
    return 1;
  }
  std::size_t length;
  // These bounds are narrowed for the second byte only: E0 and F0 raise the low one to refuse
  // overlong forms, ED lowers the high one to refuse surrogates, F4 to stay within U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    code = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    code = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    code = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    // `code` is left unset here, so callers must test `valid` before they use it.
    return 1;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (at + k >= s.size()) return k;
    const auto b = static_cast<unsigned char>(s[at + k]);
    // The offending byte is not consumed, as it may start the next character. In ED A0 80 the A0
    // exceeds 9F, so the length is 1.
    if (b < low || b > high) return k;
    low = 0x80;
    high = 0xBF;
    // For E2 82 AC the code goes from 2 to 130 to 8364, which is U+20AC.
    code = (code << 6) | (b & 0x3F);
  }
  valid = true;
  return length;
}

// Needs eight readable bytes at `at`; memcpy allows any alignment, and the mask gives the same
// answer in either byte order.
bool is_ascii_word(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof(word));
  return (word & 0x8080808080808080u) == 0;
}

}  // namespace

std::size_t valid_utf8_length(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Journal text is mostly ASCII: eight bytes at a time while it lasts.
    while (i + 8 <= bytes.size() && is_ascii_word(bytes.data() + i)) i += 8;
    // The word loop can stop exactly at the end, where bytes[i] would be out of range.
    if (i == bytes.size()) break;
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    bool valid;
    char32_t code;
    const std::size_t length = sequence_at(bytes, i, valid, code);
    if (!valid) return i;
    i += length;
  }
  return bytes.size();
}

bool is_valid_utf8(std::string_view bytes) { return valid_utf8_length(bytes) == bytes.size(); }

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  // Only a first guess: an invalid byte grows to three bytes in the output.
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    bool valid;
    char32_t code;
    const std::size_t length = sequence_at(bytes, i, valid, code);
    if (valid)
      out.append(bytes.substr(i, length));
    else
      out += kReplacement;
    i += length;
  }
  return out;
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  // From the front: decode forward.
  std::size_t begin = 0;
  while (begin < text.size()) {
    bool valid;
    char32_t code;
    const std::size_t length = sequence_at(text, begin, valid, code);
    if (!valid || !is_unicode_white_space(code)) break;
    begin += length;
  }
  // From the back: find each character's start, at most four bytes back.
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    bool valid;
    char32_t code;
    const std::size_t length = sequence_at(text, start, valid, code);
    // The decoded character must end exactly at `end`. In "a \x80" the search steps back to the
    // space, whose length 1 does not reach the end, so the stray byte is kept.
    if (!valid || start + length != end || !is_unicode_white_space(code)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> unicode_words(std::string_view text) {
  std::vector<std::string_view> words;
  // npos means that no word is open.
  std::size_t word_start = std::string_view::npos;
  std::size_t i = 0;
  while (i < text.size()) {
    bool valid;
    char32_t code;
    const std::size_t length = sequence_at(text, i, valid, code);
    const bool space = valid && is_unicode_white_space(code);
    if (space && word_start != std::string_view::npos) {
      words.push_back(text.substr(word_start, i - word_start));
      word_start = std::string_view::npos;
    } else if (!space && word_start == std::string_view::npos) {
      word_start = i;
    }
    i += length;
  }
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

}  // namespace quorv::journal
