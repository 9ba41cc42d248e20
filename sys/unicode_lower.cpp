#include "sys/unicode_lower.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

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

const Mapping* mapping_of(std::uint32_t cp) {
  const auto found = std::lower_bound(std::begin(kMappings), std::end(kMappings), cp,
                                      [](const Mapping& m, std::uint32_t v) { return m.from < v; });
  return found != std::end(kMappings) && found->from == cp ? found : nullptr;
}

// A letter with case: one the table lowers, or one a mapping lowers to.
bool cased(std::uint32_t cp) {
  static const std::vector<std::uint32_t> lowered = [] {
    std::vector<std::uint32_t> all;
    for (const Mapping& m : kMappings) all.push_back(m.to);
    std::ranges::sort(all);
    return all;
  }();
  return mapping_of(cp) != nullptr || std::ranges::binary_search(lowered, cp);
}

// Marks and the few punctuation signs that may sit inside a word without
// ending it, as the final-sigma rule skips them.
bool case_ignorable(std::uint32_t cp) {
  return cp == 0x27 || cp == 0x2E || cp == 0x3A || cp == 0xAD || cp == 0xB7 || cp == 0x2019 ||
         (cp >= 0x300 && cp <= 0x36F);
}

// Capital sigma ends a word when a cased letter comes before it and none
// after it, marks and in-word signs skipped both ways.
bool ends_word(const std::vector<std::uint32_t>& cps, std::size_t at) {
  std::size_t before = at;
  while (before > 0 && case_ignorable(cps[before - 1])) --before;
  if (before == 0 || !cased(cps[before - 1])) return false;
  std::size_t after = at + 1;
  while (after < cps.size() && case_ignorable(cps[after])) ++after;
  return after == cps.size() || !cased(cps[after]);
}

constexpr std::uint32_t kCapitalSigma = 0x3A3;
constexpr std::uint32_t kFinalSigma = 0x3C2;

}  // namespace

std::string unicode_lower(std::string_view text) {
  if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  const std::u16string wide = utf8_to_utf16(text);
  std::vector<std::uint32_t> cps;
  cps.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    std::uint32_t cp = wide[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size()) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    }
    cps.push_back(cp);
  }
  std::u16string lowered;
  lowered.reserve(wide.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (cps[i] == kCapitalSigma && ends_word(cps, i)) {
      append_code_point(lowered, kFinalSigma);
    } else if (const Mapping* m = mapping_of(cps[i])) {
      append_code_point(lowered, m->to);
      if (m->to_second != 0) append_code_point(lowered, m->to_second);
    } else {
      append_code_point(lowered, cps[i]);
    }
  }
  return utf16_to_utf8(lowered);
}

}  // namespace quorv::sys
