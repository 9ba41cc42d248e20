#pragma once
// Test-only: a manifest signing key pair of the test run's own, and the
// encoding the maker's signing side uses.
#include <string>
#include <string_view>

#include "app/quorv-app/update/rsa_public_key.hpp"

namespace quorv::update::testing {

std::string encode_base64url(std::string_view bytes);

class TestSigner {
 public:
  TestSigner();
  ~TestSigner();
  TestSigner(const TestSigner&) = delete;
  TestSigner& operator=(const TestSigner&) = delete;

  [[nodiscard]] const RsaPublicKey& public_key() const { return public_key_; }
  // The 256-byte SHA-256 PKCS#1 v1.5 signature of `bytes`.
  [[nodiscard]] std::string sign(std::string_view bytes) const;
  // "<base64url json>.<base64url signature>", the signature over the encoded
  // payload.
  [[nodiscard]] std::string signed_manifest(std::string_view json) const;

 private:
  RsaPublicKey public_key_;
  void* private_key_ = nullptr;
};

}  // namespace quorv::update::testing
