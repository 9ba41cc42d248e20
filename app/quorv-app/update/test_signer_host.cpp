/*
 * Implements TestSigner on libcrypto: the constructor makes a 2048-bit RSA key in memory and
 * copies its public numbers out, and sign uses the private half with SHA-256. private_key_ carries
 * the EVP_PKEY as a void pointer, which sign and the destructor cast back.
 */
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>
#include <stdexcept>

#include "app/quorv-app/update/test_signer.hpp"

namespace quorv::update::testing {

// A fresh key pair for every signer, made by libcrypto.
TestSigner::TestSigner() {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), &EVP_PKEY_free);
  if (!key) throw std::runtime_error("test key generation failed");
  BIGNUM* n = nullptr;
  BIGNUM* e = nullptr;
  // The chain stops at the first failure, so no null number is converted. Both numbers are written
  // big-endian at a fixed width, padded with leading zeros: the exponent 65537 becomes 01 00 01.
  const bool readable = EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_N, &n) == 1 &&
                        EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_E, &e) == 1 &&
                        BN_bn2binpad(n, public_key_.modulus.data(), 256) == 256 &&
                        BN_bn2binpad(e, public_key_.exponent.data(), 3) == 3;
  BN_free(n);
  BN_free(e);
  if (!readable) throw std::runtime_error("test key unreadable");
  // Ownership moves only after the last check. A constructor that throws gets no destructor call,
  // so until here the unique_ptr must free the key.
  private_key_ = key.release();
}

TestSigner::~TestSigner() { EVP_PKEY_free(static_cast<EVP_PKEY*>(private_key_)); }

std::string TestSigner::sign(std::string_view bytes) const {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  std::string signature(256, '\0');
  std::size_t length = signature.size();
  const bool signed_ok =
      EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, static_cast<EVP_PKEY*>(private_key_)) == 1 &&
      EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
  EVP_MD_CTX_free(context);
  if (!signed_ok || length != 256) throw std::runtime_error("test signing failed");
  return signature;
}

}  // namespace quorv::update::testing
