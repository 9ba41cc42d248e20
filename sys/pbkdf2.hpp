#pragma once
// Slow password hashing and fresh random bytes, from the system (BCrypt on
// Windows; libcrypto in the host build).
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "sys/sha256.hpp"

namespace quorv::sys {

// PBKDF2 with HMAC-SHA256, one 32-byte block; the password's bytes as given.
std::expected<Sha256Digest, std::string> pbkdf2_sha256(std::string_view password, std::span<const std::uint8_t> salt,
                                                       std::uint32_t iterations);

// False when the system gives no random bytes.
bool random_bytes(std::span<std::uint8_t> out);

}  // namespace quorv::sys
