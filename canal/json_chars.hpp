#pragma once
// The characters a JSON text's strings are made of: hexadecimal digits of an
// escape and the UTF-8 form of a code point.
#include <cstdint>
#include <string>

namespace quorv::canal {

// The value of a hexadecimal digit; -1 for any other character.
int hex_digit(char c);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, std::uint32_t cp);

}  // namespace quorv::canal
