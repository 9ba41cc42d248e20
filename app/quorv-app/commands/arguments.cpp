/*
 * Reads a command's JSON payload key by key and turns a value into a plain C++ type or into the
 * text the call is rejected with. The typed readers look the key up with find(), check the JSON
 * type, and build failures through missing() or invalid(), while found() words the value that was
 * met. Both integer readers go through unsigned_within() and differ in the bound and in the kind
 * named in the text. An instance holds a view of the command name and a reference to the payload,
 * so both must outlive it.
 */
#include "app/quorv-app/commands/arguments.hpp"

#include <limits>

namespace quorv::app {
namespace {

// The JSON reader's words for what it found, as in its type errors.
std::string found(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::string: return "string " + value.dump();
    case nlohmann::json::value_t::number_integer:
      // A signed zero is spelled out by hand, because dump() would print it as 0 and lose the sign
      // the page wrote.
      return value.get<std::int64_t>() == 0 ? "integer `-0`" : "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace

const nlohmann::json* Arguments::find(std::string_view key) const {
  // A payload that is an array, a string or null holds no keys, so a lookup in it ends as a
  // missing key.
  if (!payload_.is_object()) return nullptr;
  auto it = payload_.find(key);
  return it == payload_.end() ? nullptr : &*it;
}

std::string Arguments::invalid(std::string_view key, std::string_view reason) const {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command_).append("`: ").append(reason);
  return text;
}

std::string Arguments::missing(std::string_view key) const {
  std::string reason = "command ";
  reason.append(command_).append(" missing required key ").append(key);
  return invalid(key, reason);
}

std::expected<std::string, std::string> Arguments::text(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (!value) return std::unexpected(missing(key));
  if (!value->is_string())
    return std::unexpected(invalid(key, "invalid type: " + found(*value) + ", expected a string"));
  return value->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> Arguments::optional_text(std::string_view key) const {
  const nlohmann::json* value = find(key);
  // Null counts as absent here, while text() refuses it with "invalid type: null, expected a
  // string".
  if (!value || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string())
    return std::unexpected(invalid(key, "invalid type: " + found(*value) + ", expected a string"));
  return std::optional<std::string>(value->get<std::string>());
}

std::expected<bool, std::string> Arguments::boolean(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (!value) return std::unexpected(missing(key));
  if (!value->is_boolean())
    return std::unexpected(invalid(key, "invalid type: " + found(*value) + ", expected a boolean"));
  return value->get<bool>();
}

std::expected<std::uint64_t, std::string> Arguments::unsigned_within(std::string_view key, std::uint64_t max,
                                                                     std::string_view kind) const {
  const nlohmann::json* value = find(key);
  if (!value) return std::unexpected(missing(key));
  const std::string expected = std::string(", expected ") + std::string(kind);
  // Parsed text gives every integer written without a sign as unsigned, so a
  // signed zero there was written "-0". Values built in the program may be
  // signed: the positive ones pass.
  if (value->is_number_unsigned() || (value->is_number_integer() && value->get<std::int64_t>() > 0)) {
    const std::uint64_t n = value->get<std::uint64_t>();
    // With the u32 bound, 4294967295 passes and 4294967296 is refused as an invalid value, not as
    // an invalid type.
    if (n > max) return std::unexpected(invalid(key, "invalid value: " + found(*value) + expected));
    return n;
  }
  // The integers left here are a signed zero or below zero, such as -1: the right type, but out of
  // range. Fractions, strings and null fall through to the type error.
  if (value->is_number_integer()) return std::unexpected(invalid(key, "invalid value: " + found(*value) + expected));
  return std::unexpected(invalid(key, "invalid type: " + found(*value) + expected));
}

std::expected<std::uint32_t, std::string> Arguments::u32(std::string_view key) const {
  auto n = unsigned_within(key, std::numeric_limits<std::uint32_t>::max(), "u32");
  if (!n) return std::unexpected(std::move(n.error()));
  // The bound was checked above, so the cast drops no bits.
  return static_cast<std::uint32_t>(*n);
}

std::expected<std::uint64_t, std::string> Arguments::u64(std::string_view key) const {
  return unsigned_within(key, std::numeric_limits<std::uint64_t>::max(), "u64");
}

}  // namespace quorv::app
