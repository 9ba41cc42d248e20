/*
 * Turns a program identity into one comparable string; the prefix differs for each alternative of
 * the variant, so a signed and an unsigned identity cannot give equal keys.
 */
#include "responses/identity.hpp"

#include "sys/unicode_lower.hpp"

namespace quorv::responses {

std::string identity_key(const Identity& identity) {
  if (const auto* signed_identity = std::get_if<Signed>(&identity))
    return "s:" + sys::unicode_lower(signed_identity->publisher) + "|" + sys::unicode_lower(signed_identity->program);
  const auto& unsigned_identity = std::get<Unsigned>(identity);
  return "u:" + sys::unicode_lower(unsigned_identity.path) + "|" + unsigned_identity.digest;
}

}  // namespace quorv::responses
