/*
 * Exercises manifest verification from signed text to verdict, using a key pair made for the
 * suite. The fixture builds JSON from a set of fields, signs it and verifies it against the
 * matching public key, so a test can change one thing and see which check refuses it. The tests
 * follow the order of the checks: outer form and signature first, then signed content, then the
 * version comparison. The last test covers the French refusal texts and needs no signer.
 */
#include "app/quorv-app/update/verify_manifest.hpp"

#include <gtest/gtest.h>

#include "app/quorv-app/update/test_manifests.hpp"
#include "app/quorv-app/update/test_signer.hpp"

namespace quorv::update {
namespace {

using testing::encode_base64url;
using testing::manifest_json;
using testing::ManifestFields;

// One signer serves the whole suite: it is created before the first test and deleted after the
// last, so tests must leave it unchanged for one another.
class VerifyManifest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { signer_ = new testing::TestSigner; }
  static void TearDownTestSuite() { delete signer_; }

  static std::string sign(const ManifestFields& fields) { return signer_->signed_manifest(manifest_json(fields)); }
  static ManifestVerdict verify(std::string_view text) { return verify_manifest(text, signer_->public_key()); }

  static testing::TestSigner* signer_;
};
testing::TestSigner* VerifyManifest::signer_ = nullptr;

TEST_F(VerifyManifest, SignedManifestSurroundedByWhiteSpaceIsAccepted) {
  ManifestFields fields;
  // Field values are raw JSON, so a string carries its own quotes; the parsed note comes back
  // without them.
  fields.notes = "\"Corrections\"";
  const ManifestVerdict verdict = verify("\r\n  " + sign(fields) + " \r\n\t");
  ASSERT_TRUE(std::holds_alternative<Disponible>(verdict));
  const Manifeste& m = std::get<Disponible>(verdict).manifeste;
  EXPECT_EQ(m.version, "1.0.6");
  EXPECT_EQ(m.notes, "Corrections");
  // No minimum was set above, and it arrives as an empty string, which classify takes as no lower
  // bound.
  EXPECT_EQ(m.min_supportee, "");
  EXPECT_EQ(m.emis_ms, 1700000000000u);
  EXPECT_EQ(m.installeur, (Installeur{"https://maj.quorvane.com/dl/Quorvane-1.0.6.exe", std::string(64, 'a'), 1234}));
}

TEST_F(VerifyManifest, TheBuiltInKeyRefusesATestSignature) {
  // The manifest is well formed and its signature has the expected size, so the key is the only
  // thing left to refuse it.
  EXPECT_EQ(verify_manifest(sign({})), ManifestVerdict(Refused{Signature{SignatureError::InvalidSignature}}));
}

TEST_F(VerifyManifest, AlteredTextsAreRefused) {
  const std::string good = sign({});
  const std::size_t dot = good.find('.');
  const std::string payload = good.substr(0, dot);
  const std::string signature = good.substr(dot + 1);
  std::string one_changed = good;
  // An 'A' becomes 'B' and anything else becomes 'A', so the character is sure to differ. It still
  // decodes, which lets the text get as far as the signature check.
  one_changed[10] = one_changed[10] == 'A' ? 'B' : 'A';  // still base64url
  // "+" and "/" belong to standard base64 only, so decoding fails first and the result is
  // Undecodable, although the signature no longer matches either.
  const std::string standard = "ab+/" + good.substr(4);
  // A genuine signature short of its last byte: it decodes, but the size test stops it before
  // check_signature is called.
  const std::string sig_255 = payload + "." + encode_base64url(signer_->sign(payload).substr(0, 255));

  const struct {
    const char* name;
    std::string text;
    ManifestVerdict expected;
  } cases[] = {
      {"one payload character", one_changed, Refused{Signature{SignatureError::InvalidSignature}}},
      {"255-byte signature", sig_255, Refused{Signature{SignatureError::UnexpectedSignatureSize}}},
      {"standard base64", standard, Refused{Undecodable{}}},
      {"bad signature character", payload + ".*" + signature, Refused{Undecodable{}}},
      {"no full stop", payload + signature, Refused{Malformed{}}},
      {"starts with full stop", "." + good, Refused{Malformed{}}},
      {"ends with full stop", payload + ".", Refused{Malformed{}}},
      {"empty", "  ", Refused{Malformed{}}},
  };
  // Joining payload and signature directly leaves no full stop at all, since the base64url
  // alphabet has none. The text of two spaces is trimmed to nothing and fails the same search.
  for (const auto& c : cases) EXPECT_EQ(verify(c.text), c.expected) << c.name;
}

TEST_F(VerifyManifest, PaddingIsSignedAsSentAndDecodesAlike) {
  const std::string json = manifest_json({});
  std::string payload = encode_base64url(json);
  // Without missing padding the loop below would add nothing, the padded and unpadded payloads
  // would be identical, and the second expectation could not hold.
  ASSERT_NE(payload.size() % 4, 0u) << "the fixture needs padding";
  while (payload.size() % 4 != 0) payload += '=';
  EXPECT_TRUE(std::holds_alternative<Disponible>(verify(payload + "." + encode_base64url(signer_->sign(payload)))));
  const std::string unpadded = encode_base64url(json);
  // Both payload spellings decode to the same JSON, but the signature was made over the unpadded
  // characters while the padded ones were sent, so it does not match.
  EXPECT_EQ(verify(payload + "." + encode_base64url(signer_->sign(unpadded))),
            ManifestVerdict(Refused{Signature{SignatureError::InvalidSignature}}));
}

TEST_F(VerifyManifest, SignedButWrongContentIsRefused) {
  // Starts from the default fields and applies a single change, so each case built with it has one
  // reason to be refused.
  const auto with = [](auto change) {
    ManifestFields f;
    change(f);
    return f;
  };
  // These texts are all correctly signed, so the refusals come from the steps after
  // check_signature. "https:/" has 7 characters, one short of the prefix. The digest ending in "g"
  // has the full 64 characters, so it gets past the length test and fails on the digit test.
  const struct {
    const char* name;
    std::string text;
    ManifestVerdict expected;
  } cases[] = {
      {"not JSON", signer_->signed_manifest("bonjour"), Refused{Unreadable{}}},
      {"trailing text", signer_->signed_manifest(manifest_json({}) + " x"), Refused{Unreadable{}}},
      {"v 2", sign(with([](auto& f) { f.v = "2"; })), Refused{UnsupportedFormat{2}}},
      {"other product", sign(with([](auto& f) { f.produit = "\"autre\""; })), Refused{OtherProduct{"autre"}}},
      {"http url", sign(with([](auto& f) { f.url = "\"http://maj.quorvane.com/x.exe\""; })), Refused{Malformed{}}},
      {"short url", sign(with([](auto& f) { f.url = "\"https:/\""; })), Refused{Malformed{}}},
      {"63 hex digits", sign(with([](auto& f) { f.sha256 = "\"" + std::string(63, 'a') + "\""; })),
       Refused{Malformed{}}},
      {"letter g", sign(with([](auto& f) { f.sha256 = "\"" + std::string(63, 'a') + "g\""; })), Refused{Malformed{}}},
  };
  for (const auto& c : cases) EXPECT_EQ(verify(c.text), c.expected) << c.name;
}

// Expected verdicts are relative to INSTALLED_VERSION, 1.0.5, so the table has to be revised when
// that constant changes. A minimum equal to the installed version still gives Disponible; 1.0.6 is
// the first that gives TropAncienne.
TEST_F(VerifyManifest, OfferedVersionAgainstTheRunningOne) {
  const struct {
    const char* version;
    const char* min_supportee;
    const char* expected;
  } cases[] = {
      {"1.0.5", "", "AJour"},
      {"1.0.4", "", "Anterieure"},
      {"1.0.10", "", "Disponible"},  // numbers, not text
      {"1.1.0", "1.0.6", "TropAncienne"},
      {"1.1.0", "1.0.5", "Disponible"},
      {"1.0.5", "2.0.0", "AJour"},
  };
  // The names stand in the order of the alternatives in ManifestVerdict, because index() selects
  // among them; reordering the variant means reordering this list.
  constexpr const char* kNames[] = {"Disponible", "AJour", "Anterieure", "TropAncienne", "Refused"};
  for (const auto& c : cases) {
    ManifestFields f;
    f.version = std::string("\"") + c.version + "\"";
    if (*c.min_supportee != '\0') f.min_supportee = std::string("\"") + c.min_supportee + "\"";
    EXPECT_STREQ(kNames[verify(sign(f)).index()], c.expected) << c.version << " min " << c.min_supportee;
  }
}

// Each error struct converts implicitly to the ManifestError variant that the function takes.
TEST(SignatureErrorText, NamesEachRefusal) {
  EXPECT_EQ(display_signature_error(Signature{SignatureError::InvalidSignature}), "signature invalide");
  EXPECT_EQ(display_signature_error(Signature{SignatureError::UnreadableKey}), "cle publique illisible");
  EXPECT_EQ(display_signature_error(Signature{SignatureError::CryptoUnavailable}),
            "cryptographie du systeme indisponible");
  EXPECT_EQ(display_signature_error(Signature{SignatureError::UnexpectedSignatureSize}),
            "taille de signature inattendue");
  EXPECT_EQ(display_signature_error(UnsupportedFormat{2}), "format de manifeste non pris en charge (2)");
  EXPECT_EQ(display_signature_error(OtherProduct{"autre"}), "manifeste d'un autre produit (autre)");
}

}  // namespace
}  // namespace quorv::update
