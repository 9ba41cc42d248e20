#pragma once
// The RSA public key that signs update manifests, and its form for the system.
#include <array>
#include <cstdint>

namespace quorv::update {

struct RsaPublicKey {
  std::array<std::uint8_t, 256> modulus{};  // 2048 bits, big-endian
  std::array<std::uint8_t, 3> exponent{};   // big-endian
};

// The key the maker signs manifests with; only its public half is in the
// program.
extern const RsaPublicKey MANIFEST_PUBLIC_KEY;

inline constexpr std::size_t kRsaPublicBlobSize = 283;
using RsaPublicBlob = std::array<std::uint8_t, kRsaPublicBlobSize>;

// The key in the RSAPUBLICBLOB layout of the Windows cryptography API: magic
// "RSA1", bit length, exponent and modulus lengths, two zero prime lengths
// (all little-endian 32-bit), then exponent and modulus, big-endian.
RsaPublicBlob rsa_public_blob(const RsaPublicKey& key);

}  // namespace quorv::update
