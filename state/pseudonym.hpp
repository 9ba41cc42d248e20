#pragma once
// Program names are never stored: the vault keeps a keyed hash of the
// lower-cased name under its install key, which cannot be matched against a
// guessed name without the key.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "state/seal.hpp"

namespace quorv::state {

// Hashed between the key and the name. The pseudonyms in every vault depend on
// it: it never changes.
inline constexpr std::string_view PSEUDONYM_LABEL{"programme\0", 10};
static_assert(PSEUDONYM_LABEL.size() == 10 && PSEUDONYM_LABEL.back() == '\0');

// 32 lower-case hexadecimal digits: the first 16 bytes of
// SHA-256(install key, PSEUDONYM_LABEL, full Unicode lower case of the name).
std::string program_pseudonym(const InstallKey& install_key, std::string_view name);

// False for an empty map without hashing anything.
bool is_known_program(const std::map<std::string, std::uint32_t>& programs, const InstallKey& install_key,
                      std::string_view name);

}  // namespace quorv::state
