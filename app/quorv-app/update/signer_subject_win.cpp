/*
 * Decides whether Windows accepts a file's Authenticode signature and, if it does, returns the
 * X.500 text of the signer's certificate subject. signer_subject runs verify_trust first; only a
 * zero result leads on to first_signer_subject, which reads the embedded PKCS #7 message and looks
 * up the signer's certificate in the store that came with it. Failures come back as SignerFailure
 * values that keep unsigned, untrusted and unreadable files apart. Two small owner classes release
 * the message, store and certificate on each return path.
 */
#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstddef>
#include <vector>

#include "app/quorv-app/update/system_effects.hpp"
#include "sys/utf.hpp"

namespace quorv::update {
namespace {

// The structure as of the systems without signature settings: 88 bytes.
constexpr DWORD kWintrustDataSize = offsetof(WINTRUST_DATA, dwUIContext) + sizeof(DWORD);

LONG verify_trust(const std::wstring& path) {
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = path.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = kWintrustDataSize;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_SAFER_FLAG;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG result = WinVerifyTrust(nullptr, &action, &data);
  // The verify call leaves its state attached to `data`, so the same structure goes in a second
  // time to release it. The close call's own result is dropped; the answer is the one from the
  // verify call.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(nullptr, &action, &data);
  return result;
}

class SignedMessage {
 public:
  explicit SignedMessage(const std::wstring& path) {
    DWORD encoding = 0, content = 0, format = 0;
    // Only a PKCS #7 signature embedded in the file matches these flags. On failure both handles
    // are set to null, so valid() is false and the destructor has nothing to close.
    if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, path.c_str(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                          CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &content, &format, &store_, &message_,
                          nullptr)) {
      store_ = nullptr;
      message_ = nullptr;
    }
  }
  ~SignedMessage() {
    if (message_ != nullptr) CryptMsgClose(message_);
    if (store_ != nullptr) CertCloseStore(store_, 0);
  }
  SignedMessage(const SignedMessage&) = delete;
  SignedMessage& operator=(const SignedMessage&) = delete;
  [[nodiscard]] bool valid() const { return message_ != nullptr && store_ != nullptr; }
  [[nodiscard]] HCERTSTORE store() const { return store_; }
  [[nodiscard]] HCRYPTMSG message() const { return message_; }

 private:
  HCERTSTORE store_ = nullptr;
  HCRYPTMSG message_ = nullptr;
};

class Certificate {
 public:
  explicit Certificate(PCCERT_CONTEXT context) : context_(context) {}
  ~Certificate() {
    if (context_ != nullptr) CertFreeCertificateContext(context_);
  }
  Certificate(const Certificate&) = delete;
  Certificate& operator=(const Certificate&) = delete;
  [[nodiscard]] PCCERT_CONTEXT get() const { return context_; }

 private:
  PCCERT_CONTEXT context_;
};

SignerSubject first_signer_subject(const std::wstring& path) {
  const auto unreadable = std::unexpected(SignerFailure::Unreadable);
  const SignedMessage signed_message(path);
  if (!signed_message.valid()) return unreadable;
  DWORD size = 0;
  // With a null buffer the call reports only the size needed. That is more than the structure
  // itself, as the bytes its blobs point to follow in the same buffer.
  if (!CryptMsgGetParam(signed_message.message(), CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) ||
      size < sizeof(CMSG_SIGNER_INFO))
    return unreadable;
  std::vector<std::byte> buffer(size);
  if (!CryptMsgGetParam(signed_message.message(), CMSG_SIGNER_INFO_PARAM, 0, buffer.data(), &size) ||
      size < sizeof(CMSG_SIGNER_INFO))
    return unreadable;
  // Issuer and SerialNumber are copied below as pointers into `buffer`, which must therefore stay
  // alive and unchanged until the certificate search is done.
  const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(buffer.data());
  CERT_INFO wanted{};
  wanted.Issuer = signer->Issuer;
  wanted.SerialNumber = signer->SerialNumber;
  // This search matches on issuer and serial number alone, so the other fields of `wanted` can
  // stay zero.
  const Certificate certificate(CertFindCertificateInStore(
      signed_message.store(), X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0, CERT_FIND_SUBJECT_CERT, &wanted, nullptr));
  if (certificate.get() == nullptr) return unreadable;
  CERT_NAME_BLOB* subject = &certificate.get()->pCertInfo->Subject;
  // The length includes the terminating null: "CN=A" gives 5 and the text is cut back to 4 below.
  // A length of 1 is an empty name, which counts as unreadable.
  const DWORD length = CertNameToStrW(X509_ASN_ENCODING, subject, CERT_X500_NAME_STR, nullptr, 0);
  if (length <= 1) return unreadable;
  std::wstring text(length, L'\0');
  if (CertNameToStrW(X509_ASN_ENCODING, subject, CERT_X500_NAME_STR, text.data(), length) == 0) return unreadable;
  text.resize(length - 1);
  return sys::narrow(text);
}

}  // namespace

SignerSubject signer_subject(std::string_view path) {
  const std::wstring wide = sys::widen(path);
  const LONG trust = verify_trust(wide);
  if (trust == TRUST_E_NOSIGNATURE) return std::unexpected(SignerFailure::NoSignature);
  if (trust != 0) return std::unexpected(SignerFailure::NotTrusted);
  return first_signer_subject(wide);
}

}  // namespace quorv::update
