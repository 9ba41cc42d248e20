/*
 * Derives password keys and draws random bytes through BCrypt, where a status of 0 means success.
 * Each derivation opens its own provider and closes it before returning, so calls share no state
 * here.
 */
#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include "sys/pbkdf2.hpp"

namespace quorv::sys {

std::expected<Sha256Digest, std::string> pbkdf2_sha256(std::string_view password, std::span<const std::uint8_t> salt,
                                                       std::uint32_t iterations) {
  BCRYPT_ALG_HANDLE hmac = nullptr;
  // PBKDF2 runs on a keyed hash, so the provider must be opened with the HMAC flag.
  if (BCryptOpenAlgorithmProvider(&hmac, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG) != 0)
    return std::unexpected(std::string("HMAC-SHA256 indisponible"));
  Sha256Digest key{};
  // The casts drop const only to fit the BCrypt signature; password and salt are inputs.
  const NTSTATUS status =
      BCryptDeriveKeyPBKDF2(hmac, reinterpret_cast<PUCHAR>(const_cast<char*>(password.data())),
                            static_cast<ULONG>(password.size()), const_cast<PUCHAR>(salt.data()),
                            static_cast<ULONG>(salt.size()), iterations, key.data(), static_cast<ULONG>(key.size()), 0);
  // Closed before the status is examined, so a failed derivation does not leak the provider.
  BCryptCloseAlgorithmProvider(hmac, 0);
  if (status != 0) return std::unexpected(std::string("derivation impossible"));
  return key;
}

bool random_bytes(std::span<std::uint8_t> out) {
  // The system-preferred generator requires a null algorithm handle.
  return BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

}  // namespace quorv::sys
