/*
 * Computes SHA-256 through libcrypto, in one call or piece by piece, with one digest object shared
 * by both ways. A Sha256 object owns its context from constructor to destructor. Calls to update()
 * add bytes in order, and finish() ends the computation.
 */
#include <openssl/evp.h>

#include <stdexcept>

#include "sys/sha256.hpp"

namespace quorv::sys {
namespace {

// Fetched once: looking the digest up again at every hash costs as much as
// hashing a short line.
const EVP_MD* sha256_md() {
  // The static is set once, even with several threads calling. A failed fetch is kept as null, so
  // later calls throw as well without trying again.
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (md == nullptr) throw std::runtime_error("SHA-256 indisponible");
  return md;
}

}  // namespace

Sha256Digest sha256(std::string_view bytes) {
  Sha256Digest out{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, sha256_md(), nullptr) != 1)
    throw std::runtime_error("SHA-256 indisponible");
  return out;
}

Sha256::Sha256() : state_(EVP_MD_CTX_new()) {
  if (state_ == nullptr || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(state_), sha256_md(), nullptr) != 1)
    throw std::runtime_error("SHA-256 indisponible");
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(state_)); }

void Sha256::update(std::span<const std::uint8_t> bytes) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(state_), bytes.data(), bytes.size());
}

// Call it once, after the last update(): the finalized context takes no more data until it is
// initialised again, which this class does only in its constructor.
Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(state_), out.data(), &length);
  return out;
}

}  // namespace quorv::sys
