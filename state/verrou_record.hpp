#pragma once
// The exceptions lock's record: "pbkdf2-sha256$<iterations>$<salt hex>$<key hex>".
// The password itself is never kept.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sys/sha256.hpp"

namespace quorv::state {

inline constexpr std::string_view kVerrouScheme = "pbkdf2-sha256";
inline constexpr std::uint32_t kVerrouIterations = 600'000;
inline constexpr std::size_t kVerrouSaltBytes = 16;

struct VerrouRecordFields {
  std::uint32_t iterations = 0;
  std::vector<std::uint8_t> salt;
  sys::Sha256Digest key{};
};

// 8 to 128 characters, counted as Unicode characters, not bytes.
bool password_length_ok(std::string_view password);

// Four fields, the scheme, 1,000 to 10,000,000 iterations (a leading "+"
// allowed), a salt of at least 8 bytes and a 32-byte key in hexadecimal of
// either case; none for anything else.
std::optional<VerrouRecordFields> parse_verrou_record(std::string_view record);

// Digits in lower case.
std::string verrou_record_text(std::uint32_t iterations, std::span<const std::uint8_t> salt,
                               const sys::Sha256Digest& key);

// The derivation of the password under the record's salt and count equals its
// key, compared in full; a record that is not accepted matches nothing.
bool password_matches(std::string_view password, std::string_view record);

}  // namespace quorv::state
