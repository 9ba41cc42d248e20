#pragma once
// Reading the vault's small JSON records: one object, nothing but white space
// after it, and no member given twice at any depth.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace quorv::state {

std::optional<nlohmann::json> parse_strict_object(std::string_view text);

// Typed member access; none when the value has another type or range.
std::optional<std::uint64_t> as_u64(const nlohmann::json& value);
std::optional<std::uint32_t> as_u32(const nlohmann::json& value);

}  // namespace quorv::state
