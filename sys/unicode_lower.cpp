#include "sys/unicode_lower.hpp"

#include <algorithm>
#include <cstdint>

#include "sys/utf.hpp"

namespace quorv::sys {
namespace {

struct Mapping {
  std::uint32_t from;
  std::uint32_t to;
  std::uint32_t to_second;  // 0 when the mapping is one code point
};

constexpr Mapping kMappings[] = {
#include "sys/unicode_lower_table.inc"
};

void append_code_point(std::u16string& out, std::uint32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
  }
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  const std::u16string wide = utf8_to_utf16(text);
  std::u16string lowered;
  lowered.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    std::uint32_t cp = wide[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size()) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    }
    const auto found = std::lower_bound(std::begin(kMappings), std::end(kMappings), cp,
                                        [](const Mapping& m, std::uint32_t v) { return m.from < v; });
    if (found != std::end(kMappings) && found->from == cp) {
      append_code_point(lowered, found->to);
      if (found->to_second != 0) append_code_point(lowered, found->to_second);
    } else {
      append_code_point(lowered, cp);
    }
  }
  return utf16_to_utf8(lowered);
}

}  // namespace quorv::sys
