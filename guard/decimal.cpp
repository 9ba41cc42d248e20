/*
 * Turns strictly decimal text into a 64-bit number, or nothing when a character or the size
 * doesn't fit.
 */
#include "guard/decimal.hpp"

#include <charconv>

namespace quorv::guard {

std::optional<std::uint64_t> parse_plain_u64(std::string_view text) {
  // Only one plus goes, since from_chars accepts none: "+7" gives 7, "++7" and "+" nothing.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow lands here: 18446744073709551616 is all digits yet one too large.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace quorv::guard
