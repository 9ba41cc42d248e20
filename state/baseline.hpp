#pragma once
// The settings record kept in the vault, and its JSON.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::state {

struct DistressCombo {
  std::uint32_t modifiers = 0;
  std::uint32_t key = 0;
  bool operator==(const DistressCombo&) const = default;
};

// Defaults are those of a fresh vault and of members absent on reading.
struct Baseline {
  std::map<std::string, std::uint32_t> programs;  // program pseudonym -> familiarity count
  std::uint64_t sessions = 0;
  std::optional<std::string> language;
  std::optional<std::string> consents;
  bool response_armed = true;
  bool response_enforce = true;
  std::optional<DistressCombo> distress_combo;
  std::optional<std::uint64_t> temoin_fin_ms;
  bool pieges_retires = false;
  std::optional<std::string> verrou;
  std::string identite;
  std::uint64_t generation = 0;

  bool operator==(const Baseline&) const = default;
};

// Compact JSON, members in declaration order. Invalid UTF-8 in a text is
// written as U+FFFD so the record always reads back.
std::string serialize_baseline(const Baseline& baseline);

// Members in any order, unknown ones skipped; a repeated or missing required
// member, a wrong type or trailing text is refused.
std::expected<Baseline, std::string> deserialize_baseline(std::string_view json);

}  // namespace quorv::state
