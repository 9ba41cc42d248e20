/*
 * Hashes and verifies through OpenSSL's EVP interface. A check first digests the signed bytes,
 * then rebuilds the public key from the packed blob, and at last verifies the signature over that
 * digest. Each stage has its own error, so a key that cannot be imported is told apart from a
 * signature that does not match.
 */
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <memory>

#include "app/quorv-app/update/signature_check.hpp"

namespace quorv::update {
namespace {

// Makes a C free function part of the pointer's type, so early returns release what was already
// created.
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
using Bignum = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM_free>>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;

// Read back from the same blob the Windows build hands to the system.
Key import_public_blob(const RsaPublicBlob& blob) {
  // Offsets follow the blob's layout: the exponent's 3 bytes at 24, the modulus at 27, both
  // big-endian as BN_bin2bn expects.
  const Bignum e(BN_bin2bn(&blob[24], 3, nullptr));
  const Bignum n(BN_bin2bn(&blob[27], 256, nullptr));
  // The builder refers to both numbers until the parameters are built, so they must stay alive
  // until then.
  const ParamBuilder builder(OSSL_PARAM_BLD_new());
  if (!e || !n || !builder || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
      !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get()))
    return nullptr;
  const Params params(OSSL_PARAM_BLD_to_param(builder.get()));
  const KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
    return nullptr;
  // Ownership passes from the raw pointer to the caller here.
  return Key(key);
}

}  // namespace

std::expected<sys::Sha256Digest, SignatureError> sha256(std::string_view bytes) {
  sys::Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
    return std::unexpected(SignatureError::CryptoUnavailable);
  return digest;
}

std::optional<SignatureError> check_signature(std::string_view signed_bytes, std::string_view signature,
                                              const RsaPublicKey& key) {
  const auto digest = sha256(signed_bytes);
  if (!digest) return digest.error();
  const Key imported = import_public_blob(rsa_public_blob(key));
  if (!imported) return SignatureError::UnreadableKey;
  const KeyContext context(EVP_PKEY_CTX_new(imported.get(), nullptr));
  if (!context || EVP_PKEY_verify_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) != 1)
    return SignatureError::CryptoUnavailable;
  // EVP_PKEY_verify takes the digest, not the message. It returns 0 for a mismatch and a negative
  // value for other failures; both end up as InvalidSignature.
  if (EVP_PKEY_verify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                      digest->data(), digest->size()) != 1)
    return SignatureError::InvalidSignature;
  return std::nullopt;
}

}  // namespace quorv::update
