/*
 * Turns the text of an update manifest into a verdict by passing it through a chain of checks,
 * where the first one to fail decides the refusal. The text is split and decoded, then its
 * signature is checked, and only after that is the JSON parsed and its fields examined. A manifest
 * that passes ends in classify, which compares its version with the installed one. A separate
 * visitor turns a refusal into French text.
 */
#include "app/quorv-app/update/verify_manifest.hpp"

#include "app/quorv-app/update/base64url.hpp"
#include "app/quorv-app/update/version.hpp"
#include "journal/text_lines.hpp"

namespace quorv::update {
namespace {

constexpr std::string_view kProduct = "quorvane";
// An RSA signature is as long as the key's modulus, so 256 bytes goes with a 2048-bit key. A key
// of another size needs this changed too.
constexpr std::size_t kSignatureSize = 256;

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool installer_fields_hold(const Installeur& installeur) {
  if (installeur.url.size() < 8 || !installeur.url.starts_with("https://")) return false;
  if (installeur.sha256.size() != 64) return false;
  for (const char c : installeur.sha256)
    if (!is_hex_digit(c)) return false;
  return true;
}

ManifestVerdict classify(Manifeste manifeste) {
  const int offered = compare_versions(manifeste.version, INSTALLED_VERSION);
  // Equal and older versions are settled before the minimum is read: an offer of 1.0.5 with a
  // minimum of 2.0.0 gives AJour on an installed 1.0.5.
  if (offered == 0) return AJour{};
  if (offered < 0) return Anterieure{};
  // The lower bound matters only when there is something newer to install.
  if (!manifeste.min_supportee.empty() && compare_versions(INSTALLED_VERSION, manifeste.min_supportee) < 0)
    return TropAncienne{std::move(manifeste)};
  return Disponible{std::move(manifeste)};
}

}  // namespace

ManifestVerdict verify_manifest(std::string_view text) { return verify_manifest(text, MANIFEST_PUBLIC_KEY); }

ManifestVerdict verify_manifest(std::string_view text, const RsaPublicKey& key) {
  text = journal::trim_unicode_white_space(text);
  // Only the first full stop separates. At position 0 the payload would be empty, and as the last
  // character it would leave no signature.
  const std::size_t separator = text.find('.');
  if (separator == std::string_view::npos || separator == 0 || separator + 1 == text.size())
    return Refused{Malformed{}};
  const std::string_view payload = text.substr(0, separator);
  const auto json = decode_base64url(payload);
  if (!json) return Refused{Undecodable{}};
  const auto signature = decode_base64url(text.substr(separator + 1));
  if (!signature) return Refused{Undecodable{}};
  if (signature->size() != kSignatureSize) return Refused{Signature{SignatureError::UnexpectedSignatureSize}};
  // The check runs over the encoded payload, not the decoded JSON, and must stay ahead of
  // parse_manifest so that unsigned content is never parsed.
  if (const auto failed = check_signature(payload, *signature, key)) return Refused{Signature{*failed}};

  auto manifeste = parse_manifest(*json);
  if (!manifeste) return Refused{Unreadable{}};
  // With several wrong fields, the earliest check names the refusal: v 2 together with a foreign
  // product reports UnsupportedFormat.
  if (manifeste->v != 1) return Refused{UnsupportedFormat{manifeste->v}};
  if (manifeste->produit != kProduct) return Refused{OtherProduct{manifeste->produit}};
  if (!installer_fields_hold(manifeste->installeur)) return Refused{Malformed{}};
  return classify(std::move(*manifeste));
}

std::string display_signature_error(const ManifestError& error) {
  // std::visit needs an overload for each alternative, so adding one to ManifestError without a
  // text here stops the build.
  struct Text {
    std::string operator()(const Malformed&) const { return "manifeste mal forme"; }
    std::string operator()(const Undecodable&) const { return "encodage du manifeste illisible"; }
    std::string operator()(const Unreadable&) const { return "contenu du manifeste illisible"; }
    std::string operator()(const UnsupportedFormat& e) const {
      return "format de manifeste non pris en charge (" + std::to_string(e.v) + ")";
    }
    std::string operator()(const OtherProduct& e) const { return "manifeste d'un autre produit (" + e.produit + ")"; }
    std::string operator()(const Signature& e) const {
      switch (e.error) {
        case SignatureError::InvalidSignature: return "signature invalide";
        case SignatureError::UnreadableKey: return "cle publique illisible";
        case SignatureError::CryptoUnavailable: return "cryptographie du systeme indisponible";
        case SignatureError::UnexpectedSignatureSize: return "taille de signature inattendue";
      }
      // Reached only by a value that none of the cases above names.
      return "signature invalide";
    }
  };
  return std::visit(Text{}, error);
}

}  // namespace quorv::update
