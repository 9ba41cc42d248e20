/*
 * Encodes bytes as base64url without padding and joins an encoded payload and its encoded
 * signature into a signed manifest.
 */
#include "app/quorv-app/update/test_signer.hpp"

#include <cstdint>

namespace quorv::update::testing {

std::string encode_base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t bits = 0;
  int pending = 0;
  for (const char c : bytes) {
    bits = (bits << 8) | static_cast<std::uint8_t>(c);
    pending += 8;
    while (pending >= 6) {
      pending -= 6;
      out += kAlphabet[(bits >> pending) & 0x3F];
    }
  }
  // The 2 or 4 bits left over are filled up with zeros on the right: "M" (01001101) gives 010011,
  // then 01 becomes 010000, so the result is "TQ".
  if (pending > 0) out += kAlphabet[(bits << (6 - pending)) & 0x3F];
  return out;
}

std::string TestSigner::signed_manifest(std::string_view json) const {
  const std::string payload = encode_base64url(json);
  return payload + "." + encode_base64url(sign(payload));
}

}  // namespace quorv::update::testing
