#pragma once
// The vault's witness, kept in another folder than the vault: the identity and
// generation of the last vault that reached the disk.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::state {

struct Temoin {
  std::string identite;
  std::uint64_t generation = 0;
  bool operator==(const Temoin&) const = default;
};

std::string serialize_temoin(const Temoin& temoin);

// None unless both members are present once with their types.
std::optional<Temoin> parse_temoin(std::string_view text);

}  // namespace quorv::state
