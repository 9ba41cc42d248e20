/*
 * Parses a text into a JSON object, refusing repeated member names, which the library alone would
 * accept, and converts numbers with range checks. A parser callback watches the keys as they
 * arrive, because the finished object no longer shows that a name came twice.
 */
#include "state/strict_json.hpp"

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "sys/json_nesting.hpp"

namespace quorv::state {

std::optional<nlohmann::json> parse_strict_object(std::string_view text) {
  if (!sys::json_nesting_within(text)) return std::nullopt;
  // One set per open object, innermost last: {"a":{"a":1}} passes because each a lands in its own
  // set, while {"a":1,"a":2} is refused.
  std::vector<std::set<std::string>> keys_by_object;
  bool repeated = false;
  const auto check = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    switch (event) {
      case nlohmann::json::parse_event_t::object_start: keys_by_object.emplace_back(); break;
      case nlohmann::json::parse_event_t::object_end:
        if (!keys_by_object.empty()) keys_by_object.pop_back();
        break;
      case nlohmann::json::parse_event_t::key:
        if (!keys_by_object.empty() && !keys_by_object.back().insert(parsed.get<std::string>()).second) repeated = true;
        break;
      default: break;
    }
    // True keeps every value; a repeat is only noted here and refused after the parse.
    return true;
  };
  // Without exceptions a syntax error or trailing text yields a discarded value, tested below.
  nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), check, /*allow_exceptions=*/false);
  if (repeated || value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> as_u64(const nlohmann::json& value) {
  if (!value.is_number_unsigned()) return std::nullopt;
  return value.get<std::uint64_t>();
}

std::optional<std::uint32_t> as_u32(const nlohmann::json& value) {
  const auto wide = as_u64(value);
  if (!wide || *wide > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*wide);
}

}  // namespace quorv::state
