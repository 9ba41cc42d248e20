#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "state/temoin.hpp"

namespace quorv::state {

// The outcome of opening the vault at start.
enum class VaultStatus : std::uint8_t {
  intact = 0,
  first = 1,
  erased = 2,
  modified = 3,
  unreadable = 4,
  rolled_back = 5,
  replaced = 6,
};

// The catalogue key the substrate reports for a status.
std::string_view vault_status_key(VaultStatus status);

// What was found of the vault file itself.
enum class VaultContent { missing, unreadable, modified, opened };

struct OpeningFacts {
  VaultContent content = VaultContent::missing;
  std::optional<Temoin> witness;
  bool journal_evidence = false;
  // Of the opened record only.
  std::string identite;
  std::uint64_t generation = 0;
};

VaultStatus judge_opening(const OpeningFacts& facts);

}  // namespace quorv::state
