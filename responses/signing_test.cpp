/*
 * Checks which trust results count as accepted and how a raw signer name is trimmed and converted,
 * using tables of inputs and expected results.
 */
#include "responses/signing.hpp"

#include <gtest/gtest.h>

namespace quorv::responses {
namespace {

// A revoked certificate is refused; only a revocation status that could not be found out is let
// through.
TEST(TrustResult, RevocationUnknownIsAcceptedEverythingElseRefused) {
  const struct {
    std::uint32_t result;
    bool accepted;
  } cases[] = {
      {0x00000000, true},   // trusted
      {0x80092012, true},   // CRYPT_E_NO_REVOCATION_CHECK
      {0x80092013, true},   // CRYPT_E_REVOCATION_OFFLINE
      {0x800B010E, true},   // CERT_E_REVOCATION_FAILURE
      {0x800B0100, false},  // TRUST_E_NOSIGNATURE
      {0x80096010, false},  // TRUST_E_BAD_DIGEST
      {0x800B0109, false},  // CERT_E_UNTRUSTEDROOT
      {0x800B0101, false},  // CERT_E_EXPIRED
      {0x80092010, false},  // CRYPT_E_REVOKED
      {0x800B0111, false},  // TRUST_E_EXPLICIT_DISTRUST
      {0x00000001, false},
  };
  for (const auto& c : cases) EXPECT_EQ(trust_result_accepted(c.result), c.accepted) << std::hex << c.result;
}

// The explicit lengths keep embedded NULs, which a plain literal would lose. In the last case the
// NUL goes first, then the space, and an empty name gives none. Inner double spaces stay.
TEST(SignerName, TrimmedOfNulsAndUnicodeWhiteSpace) {
  const struct {
    std::u16string in;
    std::optional<std::string> out;
  } cases[] = {
      {u"Example Corp", "Example Corp"},
      {std::u16string(u"Example Corp\0\0", 14), "Example Corp"},
      {u" \t\u00A0Example  Corp\u3000\u2009", "Example  Corp"},
      {u"\u00C9diteur",
       "\xC3\x89"
       "diteur"},
      {std::u16string(u"A\xD800", 2), "A\xEF\xBF\xBD"},  // unpaired surrogate
      {u"", std::nullopt},
      {u"  \u00A0 ", std::nullopt},
      {std::u16string(u" \0", 2), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_signer_name(c.in), c.out);
}

}  // namespace
}  // namespace quorv::responses
