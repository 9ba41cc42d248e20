/*
 * Packs the public key into the fixed byte layout that both signature checks import.
 */
#include "app/quorv-app/update/rsa_public_key.hpp"

#include <algorithm>

namespace quorv::update {
namespace {

void put_u32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

RsaPublicBlob rsa_public_blob(const RsaPublicKey& key) {
  RsaPublicBlob blob{};
  put_u32(&blob[0], 0x31415352);  // "RSA1"
  put_u32(&blob[4], 2048);
  put_u32(&blob[8], static_cast<std::uint32_t>(key.exponent.size()));
  put_u32(&blob[12], static_cast<std::uint32_t>(key.modulus.size()));
  // Six 4-byte fields end at 24, with the prime lengths at 16 to 23 left zero; 24 + 3 gives 27,
  // and 27 + 256 fills all 283 bytes.
  std::ranges::copy(key.exponent, blob.begin() + 24);
  std::ranges::copy(key.modulus, blob.begin() + 27);
  return blob;
}

}  // namespace quorv::update
