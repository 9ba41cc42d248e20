/*
 * Gives a program file's signer name once Windows accepts its embedded signature.
 * authenticode_signer widens the path, has verify_trust judge the file, and only then reads the
 * name from the signer's certificate and cleans it. A refusal or a name that cannot be read gives
 * none, so a caller cannot tell an unsigned file from one with a refused signature or a blank
 * name.
 */
#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <vector>

#include "responses/signing.hpp"
#include "sys/utf.hpp"

namespace quorv::responses {
namespace {

std::uint32_t verify_trust(const std::wstring& path) {
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = path.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG result = WinVerifyTrust(nullptr, &action, &data);
  // The verify call leaves state data that a second call with CLOSE must free; the verdict is
  // already kept in result.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(nullptr, &action, &data);
  return static_cast<std::uint32_t>(result);
}

// The simple display name of the first signer's certificate.
std::optional<std::u16string> signer_display_name(const std::wstring& path) {
  DWORD encoding = 0, content = 0, format = 0;
  HCERTSTORE store = nullptr;
  HCRYPTMSG message = nullptr;
  if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, path.c_str(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                        CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &content, &format, &store, &message, nullptr))
    return std::nullopt;
  std::optional<std::u16string> name;
  DWORD size = 0;
  if (CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) && size > 0) {
    std::vector<BYTE> buffer(size);
    if (CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, buffer.data(), &size)) {
      const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(buffer.data());
      // Issuer and serial number together identify a certificate. Both still point into buffer,
      // which must outlive the search.
      CERT_INFO wanted{};
      wanted.Issuer = signer->Issuer;
      wanted.SerialNumber = signer->SerialNumber;
      PCCERT_CONTEXT certificate = CertFindCertificateInStore(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                                              CERT_FIND_SUBJECT_CERT, &wanted, nullptr);
      if (certificate != nullptr) {
        const DWORD length = CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
        if (length > 0) {
          std::wstring text(length, L'\0');
          // Both lengths include the terminating NUL, so a 20-character name gives 21 units;
          // clean_signer_name later removes the extra one.
          const DWORD written =
              CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, text.data(), length);
          text.resize(written);
          name = std::u16string(text.begin(), text.end());
        }
        CertFreeCertificateContext(certificate);
      }
    }
  }
  // Each path after a successful query reaches these two closes; an early return above would leak
  // the message and the store.
  CryptMsgClose(message);
  CertCloseStore(store, 0);
  return name;
}

}  // namespace

std::optional<std::string> authenticode_signer(std::string_view path) {
  const std::wstring wide = sys::widen(path);
  if (!trust_result_accepted(verify_trust(wide))) return std::nullopt;
  const auto name = signer_display_name(wide);
  if (!name) return std::nullopt;
  return clean_signer_name(*name);
}

}  // namespace quorv::responses
