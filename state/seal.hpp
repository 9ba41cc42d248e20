#pragma once
// The vault's seal: a keyed hash of the settings record under the install key,
// so that a record altered without the key is noticed even when the data
// protection would still decrypt it.
#include <array>
#include <cstdint>
#include <string_view>

namespace quorv::state {

using InstallKey = std::array<std::uint8_t, 32>;
using Seal = std::array<std::uint8_t, 32>;

// Precedes the record in the sealed message only; never stored. Changing it
// makes every existing vault read as modified.
inline constexpr std::string_view SEAL_LABEL = "coffre";
static_assert(SEAL_LABEL.size() == 6);

// HMAC-SHA256 keyed with the install key over SEAL_LABEL followed by `data`.
Seal compute_seal(const InstallKey& install_key, std::string_view data);

// Compares all 32 bytes whatever the first difference.
bool verify_seal(const InstallKey& install_key, std::string_view data, const Seal& stored);

}  // namespace quorv::state
