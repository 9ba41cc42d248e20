#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorv::guard {

// An optional leading '+' and one or more decimal digits, nothing else, within
// 64 bits. A lone sign, a minus sign or any other character gives none.
std::optional<std::uint64_t> parse_plain_u64(std::string_view text);

}  // namespace quorv::guard
