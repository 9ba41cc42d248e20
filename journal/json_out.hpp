#pragma once
// A small streaming JSON writer: values are appended to a text in one exact
// byte form, because journal lines are hashed and must never vary.
#include <cstdint>
#include <string>
#include <string_view>

namespace quorv::journal {

// A JSON string: `"` and `\` escaped, the five short control escapes, every
// other code point below U+0020 as \u00xx; all other bytes as they stand.
void append_json_string(std::string& out, std::string_view text);

// Decimal digits, no sign, no leading zeros.
void append_json_unsigned(std::string& out, std::uint64_t value);

// The shortest digits that read back as the same value, laid out plain for
// decimal exponents -6 to 12 (0.000123, 12.5, 250.0) and with an exponent
// outside (1e-7, 1.5e+13); zero as 0.0 or -0.0; a non-finite value as null.
void append_json_number(std::string& out, float value);
void append_json_number(std::string& out, double value);

}  // namespace quorv::journal
