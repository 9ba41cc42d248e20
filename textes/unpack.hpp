#pragma once
// The catalogue travels inside the programs as a raw deflate stream (RFC 1951).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorv::textes {

// The inflated bytes, or nothing when the stream is damaged or incomplete.
std::optional<std::string> inflate_raw(std::span<const std::uint8_t> packed, std::size_t size_hint = 0);

// Strict UTF-8: no overlong forms, no encoded surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// The catalogue text of a packed stream: empty when it does not inflate or is not UTF-8.
std::string unpack_catalogue_text(std::span<const std::uint8_t> packed, std::size_t size_hint = 0);

}  // namespace quorv::textes
