/*
 * Implements TestSigner on CryptoAPI: the constructor loads a private key blob from the file that
 * an environment variable names and imports it, and sign hashes and signs with the imported key.
 * CryptoAPI stores big numbers little-endian while RsaPublicKey and the signatures are big-endian,
 * so both methods reverse bytes. The handles live in a Signing object that private_key_ owns.
 */
#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/quorv-app/update/test_signer.hpp"

namespace quorv::update::testing {
namespace {

// Owns the provider and the key in it. The key is destroyed first because it belongs to the
// provider's context. Zero means not acquired, so a constructor that throws halfway still releases
// what it had.
struct Signing {
  HCRYPTPROV provider = 0;
  HCRYPTKEY key = 0;
  Signing() = default;
  Signing(const Signing&) = delete;
  Signing& operator=(const Signing&) = delete;
  ~Signing() {
    if (key != 0) CryptDestroyKey(key);
    if (provider != 0) CryptReleaseContext(provider, 0);
  }
};

// The key pair that openssl made for this test run, as a CryptoAPI private key
// blob (the build folder's, never the repository's): signing goes through
// another implementation than the verification under test.
std::vector<BYTE> test_key_blob() {
  const char* path = std::getenv("QUORV_UPDATE_TEST_KEY");
  if (path == nullptr) throw std::runtime_error("QUORV_UPDATE_TEST_KEY is not set");
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty blob, which the size check below turns into an
  // exception.
  std::vector<BYTE> blob((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // BLOBHEADER (8) and RSAPUBKEY (12), then the little-endian modulus.
  if (blob.size() < 20 + 256) throw std::runtime_error("test key unreadable");
  return blob;
}

}  // namespace

TestSigner::TestSigner() {
  std::vector<BYTE> blob = test_key_blob();
  auto signing = std::make_unique<Signing>();
  // CRYPT_VERIFYCONTEXT keeps the imported key out of any stored key container, and the
  // PROV_RSA_AES provider type is one that offers SHA-256.
  if (!CryptAcquireContextW(&signing->provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) ||
      !CryptImportKey(signing->provider, blob.data(), static_cast<DWORD>(blob.size()), 0, 0, &signing->key))
    throw std::runtime_error("test key not accepted");
  std::reverse_copy(blob.begin() + 20, blob.begin() + 20 + 256, public_key_.modulus.begin());
  DWORD exponent = 0;
  // The exponent is the last field of RSAPUBKEY, at bytes 16 to 19. For 65537 these are 01 00 01
  // 00, read as 0x00010001, and the three low bytes are stored high byte first as 01 00 01.
  std::copy_n(blob.begin() + 16, 4, reinterpret_cast<BYTE*>(&exponent));
  public_key_.exponent = {static_cast<std::uint8_t>(exponent >> 16), static_cast<std::uint8_t>(exponent >> 8),
                          static_cast<std::uint8_t>(exponent)};
  private_key_ = signing.release();
}

TestSigner::~TestSigner() { delete static_cast<Signing*>(private_key_); }

std::string TestSigner::sign(std::string_view bytes) const {
  const auto* signing = static_cast<const Signing*>(private_key_);
  HCRYPTHASH hash = 0;
  std::string signature(256, '\0');
  DWORD length = static_cast<DWORD>(signature.size());
  const bool signed_ok =
      CryptCreateHash(signing->provider, CALG_SHA_256, 0, 0, &hash) &&
      CryptHashData(hash, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()), 0) &&
      CryptSignHashW(hash, AT_KEYEXCHANGE, nullptr, 0, reinterpret_cast<BYTE*>(signature.data()), &length);
  if (hash != 0) CryptDestroyHash(hash);
  if (!signed_ok || length != 256) throw std::runtime_error("test signing failed");
  // CryptoAPI writes the signature little-endian.
  std::reverse(signature.begin(), signature.end());
  return signature;
}

}  // namespace quorv::update::testing
