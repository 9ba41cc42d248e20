#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

#include "sys/sha256.hpp"

namespace quorv::sys {
namespace {

// One algorithm provider for the process; hash objects are cheap to create from it.
BCRYPT_ALG_HANDLE provider() {
  static const BCRYPT_ALG_HANDLE handle = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
      throw std::runtime_error("SHA-256 indisponible");
    return h;
  }();
  return handle;
}

}  // namespace

Sha256Digest sha256(std::string_view bytes) {
  Sha256Digest out{};
  // One call, no hash object to create and destroy per line.
  if (BCryptHash(provider(), nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                 static_cast<ULONG>(bytes.size()), out.data(), static_cast<ULONG>(out.size())) != 0) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finish();
  }
  return out;
}

Sha256::Sha256() : state_(nullptr) {
  BCRYPT_HASH_HANDLE h = nullptr;
  if (BCryptCreateHash(provider(), &h, nullptr, 0, nullptr, 0, 0) != 0) throw std::runtime_error("SHA-256 indisponible");
  state_ = h;
}

Sha256::~Sha256() {
  if (state_ != nullptr) BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(state_));
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
  // BCryptHashData takes a 32-bit length.
  constexpr std::size_t kChunk = 1u << 30;
  while (!bytes.empty()) {
    const std::size_t n = bytes.size() < kChunk ? bytes.size() : kChunk;
    BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(state_), const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(n), 0);
    bytes = bytes.subspan(n);
  }
}

Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(state_), out.data(), static_cast<ULONG>(out.size()), 0);
  return out;
}

}  // namespace quorv::sys
