#pragma once
// The characters a JSON text's strings are made of: hexadecimal digits of an
// escape and the UTF-8 form of a code point.
#include <cstdint>
#include <string>
#include <string_view>

namespace quorv::canal {

// The value of a hexadecimal digit; -1 for any other character.
int hex_digit(char c);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, std::uint32_t cp);

// Length of the well-formed UTF-8 sequence at the start of `s` (no overlong
// forms, no surrogates, nothing beyond U+10FFFF), or 0.
std::size_t utf8_sequence(std::string_view s);

}  // namespace quorv::canal
