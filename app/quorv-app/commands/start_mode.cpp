/*
 * Turns the raw output of the guard's program into the word shown for its start mode. The bytes
 * are decoded to UTF-16, trimmed at both ends and encoded again.
 */
#include "app/quorv-app/commands/start_mode.hpp"

#include "sys/utf.hpp"

namespace quorv::app {
namespace {

// Unicode's White_Space code points.
bool is_white_space(char16_t c) {
  // None of these code points needs a surrogate pair, so testing single UTF-16 units is enough.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string start_mode_reply(const std::optional<std::string>& output) {
  const std::string unknown = "inconnu";
  if (!output) return unknown;
  const std::u16string text = sys::utf8_to_utf16(*output);
  std::size_t begin = 0, end = text.size();
  while (begin < end && is_white_space(text[begin])) ++begin;
  while (end > begin && is_white_space(text[end - 1])) --end;
  // Empty output and output made of white space alone both end here.
  if (begin == end) return unknown;
  return sys::utf16_to_utf8(std::u16string_view(text).substr(begin, end - begin));
}

}  // namespace quorv::app
