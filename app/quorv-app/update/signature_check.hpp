#pragma once
// The system's cryptography behind the manifest check: SHA-256 and the
// RSASSA-PKCS1-v1_5 verification (BCrypt on Windows; libcrypto in the host
// build).
#include <expected>
#include <optional>
#include <string_view>

#include "app/quorv-app/update/rsa_public_key.hpp"
#include "sys/sha256.hpp"

namespace quorv::update {

enum class SignatureError { InvalidSignature, UnreadableKey, CryptoUnavailable, UnexpectedSignatureSize };

// The digest of bytes shorter than 4 GiB; CryptoUnavailable when the system
// cannot hash.
std::expected<sys::Sha256Digest, SignatureError> sha256(std::string_view bytes);

// Whether `signature` (256 bytes) is the key's SHA-256 PKCS#1 v1.5 signature of
// `signed_bytes`; none when it holds. Every handle is closed before it returns.
std::optional<SignatureError> check_signature(std::string_view signed_bytes, std::string_view signature,
                                              const RsaPublicKey& key);

}  // namespace quorv::update
