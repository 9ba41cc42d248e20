#include "responses/signing.hpp"

#include "sys/utf.hpp"

namespace quorv::responses {
namespace {

// Results of WinVerifyTrust, spelled out so this file needs no Windows header.
constexpr std::uint32_t kTrusted = 0;
constexpr std::uint32_t kNoRevocationCheck = 0x80092012;  // CRYPT_E_NO_REVOCATION_CHECK
constexpr std::uint32_t kRevocationOffline = 0x80092013;  // CRYPT_E_REVOCATION_OFFLINE
constexpr std::uint32_t kRevocationFailure = 0x800B010E;  // CERT_E_REVOCATION_FAILURE

// The Unicode White_Space characters; all of them lie in the BMP.
bool is_white_space(char16_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool trust_result_accepted(std::uint32_t result) {
  return result == kTrusted || result == kNoRevocationCheck || result == kRevocationOffline ||
         result == kRevocationFailure;
}

std::optional<std::string> clean_signer_name(std::u16string_view name) {
  while (!name.empty() && name.back() == u'\0') name.remove_suffix(1);
  while (!name.empty() && is_white_space(name.front())) name.remove_prefix(1);
  while (!name.empty() && is_white_space(name.back())) name.remove_suffix(1);
  if (name.empty()) return std::nullopt;
  return sys::utf16_to_utf8(name);
}

}  // namespace quorv::responses
