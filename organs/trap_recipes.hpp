#pragma once
// Names and contents of the trap files, derived from the install key and the
// trap's position alone: the same key gives the same files in every version,
// which is how a later run and --retire recognise them.
#include <cstdint>
#include <string>
#include <string_view>

#include "state/seal.hpp"

namespace quorv::organs {

// Mixed into the hashes; never change them, or earlier traps become strangers.
inline constexpr std::string_view kCanaryNamingLabel = "quorvane/canari/";
inline constexpr std::string_view kCanaryContentLabel = "canari/contenu";
inline constexpr std::string_view kDecoyNamingLabel = "leurre/nom";
inline constexpr std::string_view kDecoyContentLabel = "leurre/contenu";
static_assert(kCanaryNamingLabel.size() == 16 && kCanaryContentLabel.size() == 14);
static_assert(kDecoyNamingLabel.size() == 10 && kDecoyContentLabel.size() == 14);

enum class DecoyKind : std::uint8_t { wallet = 0, password_vault = 1, browser_logins = 2, private_key = 3 };

// "0" or "z", twelve hexadecimal digits, a dot and one of xlsx, docx, pdf, jpg;
// `folder` and `index` are the canary's folder position and its place in it.
std::string canary_name(const state::InstallKey& key, std::uint64_t folder, std::uint64_t index);

// A ZIP-like header and a hash chain, 2048 to 10208 bytes.
std::string canary_content(const state::InstallKey& key, std::uint64_t folder, std::uint64_t index);

// The file name of the decoy in the folder at position `n` (kind n & 3).
std::string decoy_name(const state::InstallKey& key, std::uint64_t n);

// The bytes of decoy `kind`, variant `v`: the kind's file signature, then a
// hash chain, 1024 to 4084 bytes. The kind does not enter the chain.
std::string leurre_content(std::uint8_t kind, const state::InstallKey& key, std::uint64_t v);

// Whether these bytes are a canary's, or a decoy's of `kind`, made with any
// key: the header, then blocks each the SHA-256 of the one before, at a length
// the recipe gives. A file a person wrote never has that shape, so the traps
// of a key that was lost (a guard stopped before its settings reached the
// disk) are still known as the guard's own.
bool is_canary_of_any_key(std::string_view bytes);
bool is_decoy_of_any_key(std::uint8_t kind, std::string_view bytes);

}  // namespace quorv::organs
