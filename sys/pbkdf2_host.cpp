/*
 * Wraps two libcrypto calls, counting a return of 1 alone as success.
 */
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "sys/pbkdf2.hpp"

namespace quorv::sys {

std::expected<Sha256Digest, std::string> pbkdf2_sha256(std::string_view password, std::span<const std::uint8_t> salt,
                                                       std::uint32_t iterations) {
  Sha256Digest key{};
  // libcrypto takes the lengths and the iteration count as int, hence the casts. The digest's size
  // sets how many key bytes are derived.
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                        static_cast<int>(iterations), EVP_sha256(), static_cast<int>(key.size()), key.data()) != 1)
    return std::unexpected(std::string("derivation impossible"));
  return key;
}

// The comparison with 1 matters: RAND_bytes may also return -1, which would convert to true.
bool random_bytes(std::span<std::uint8_t> out) { return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1; }

}  // namespace quorv::sys
