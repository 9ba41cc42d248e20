/*
 * Computes the HMAC by hand from two SHA-256 passes, and checks a stored seal by computing it
 * afresh and comparing.
 */
#include "state/seal.hpp"

#include "sys/sha256.hpp"

namespace quorv::state {

Seal compute_seal(const InstallKey& install_key, std::string_view data) {
  constexpr std::size_t kBlock = 64;
  std::array<std::uint8_t, kBlock> inner_pad{};
  std::array<std::uint8_t, kBlock> outer_pad{};
  for (std::size_t i = 0; i < kBlock; ++i) {
    // The 32-byte key is zero-padded to the 64-byte block, so from index 32 on the pads are plain
    // 0x36 and 0x5c.
    const std::uint8_t k = i < install_key.size() ? install_key[i] : 0;
    inner_pad[i] = k ^ 0x36;
    outer_pad[i] = k ^ 0x5c;
  }
  sys::Sha256 inner;
  inner.update(inner_pad);
  inner.update(SEAL_LABEL);
  inner.update(data);
  const sys::Sha256Digest inner_digest = inner.finish();
  sys::Sha256 outer;
  outer.update(outer_pad);
  outer.update(inner_digest);
  return outer.finish();
}

bool verify_seal(const InstallKey& install_key, std::string_view data, const Seal& stored) {
  const Seal expected = compute_seal(install_key, data);
  std::uint8_t difference = 0;
  // OR keeps a difference once seen; a later equal byte cannot clear it.
  for (std::size_t i = 0; i < expected.size(); ++i) difference |= expected[i] ^ stored[i];
  return difference == 0;
}

}  // namespace quorv::state
