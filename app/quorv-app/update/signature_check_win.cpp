/*
 * Hashes and verifies through Windows BCrypt, with small owner classes that close the handles on
 * each return path. A check digests the signed bytes, opens the RSA provider, imports the packed
 * public key and verifies the signature over the digest. The first stage to fail decides the error
 * returned.
 */
#include <windows.h>
#include <bcrypt.h>

#include "app/quorv-app/update/signature_check.hpp"

namespace quorv::update {
namespace {

class AlgorithmProvider {
 public:
  explicit AlgorithmProvider(const wchar_t* algorithm) {
    // A nonzero status means failure; the null handle then tells callers so and keeps the
    // destructor from closing anything.
    if (BCryptOpenAlgorithmProvider(&handle_, algorithm, nullptr, 0) != 0) handle_ = nullptr;
  }
  ~AlgorithmProvider() {
    if (handle_ != nullptr) BCryptCloseAlgorithmProvider(handle_, 0);
  }
  // A copy would close the same handle twice.
  AlgorithmProvider(const AlgorithmProvider&) = delete;
  AlgorithmProvider& operator=(const AlgorithmProvider&) = delete;
  [[nodiscard]] BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

class KeyHandle {
 public:
  KeyHandle() = default;
  ~KeyHandle() {
    if (handle_ != nullptr) BCryptDestroyKey(handle_);
  }
  KeyHandle(const KeyHandle&) = delete;
  KeyHandle& operator=(const KeyHandle&) = delete;
  // For an import to fill, once per object: a second one would overwrite the first handle without
  // destroying it.
  BCRYPT_KEY_HANDLE* out() { return &handle_; }
  [[nodiscard]] BCRYPT_KEY_HANDLE get() const { return handle_; }

 private:
  BCRYPT_KEY_HANDLE handle_ = nullptr;
};

}  // namespace

std::expected<sys::Sha256Digest, SignatureError> sha256(std::string_view bytes) {
  const AlgorithmProvider provider(BCRYPT_SHA256_ALGORITHM);
  if (provider.get() == nullptr) return std::unexpected(SignatureError::CryptoUnavailable);
  sys::Sha256Digest digest{};
  // BCryptHash wants a non-const pointer although it just reads the input, hence the const_cast.
  if (BCryptHash(provider.get(), nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                 static_cast<ULONG>(bytes.size()), digest.data(), static_cast<ULONG>(digest.size())) != 0)
    return std::unexpected(SignatureError::CryptoUnavailable);
  return digest;
}

std::optional<SignatureError> check_signature(std::string_view signed_bytes, std::string_view signature,
                                              const RsaPublicKey& key) {
  auto digest = sha256(signed_bytes);
  if (!digest) return digest.error();
  const AlgorithmProvider provider(BCRYPT_RSA_ALGORITHM);
  if (provider.get() == nullptr) return SignatureError::CryptoUnavailable;
  RsaPublicBlob blob = rsa_public_blob(key);
  // Declared after the provider, so it is destroyed before the provider closes.
  KeyHandle imported;
  if (BCryptImportKeyPair(provider.get(), nullptr, BCRYPT_RSAPUBLIC_BLOB, imported.out(), blob.data(),
                          static_cast<ULONG>(blob.size()), 0) != 0)
    return SignatureError::UnreadableKey;
  // Names the hash that the PKCS#1 padding must state; it has to match the one used for the
  // digest.
  BCRYPT_PKCS1_PADDING_INFO padding{BCRYPT_SHA256_ALGORITHM};
  // Any nonzero status, not just a mismatch, is reported as InvalidSignature.
  if (BCryptVerifySignature(imported.get(), &padding, digest->data(), static_cast<ULONG>(digest->size()),
                            reinterpret_cast<PUCHAR>(const_cast<char*>(signature.data())),
                            static_cast<ULONG>(signature.size()), BCRYPT_PAD_PKCS1) != 0)
    return SignatureError::InvalidSignature;
  return std::nullopt;
}

}  // namespace quorv::update
