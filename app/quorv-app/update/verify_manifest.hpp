#pragma once
// The verdict on a signed update manifest: nothing in it counts until its
// signature holds against the built-in key.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "app/quorv-app/update/manifest.hpp"
#include "app/quorv-app/update/rsa_public_key.hpp"
#include "app/quorv-app/update/signature_check.hpp"

namespace quorv::update {

struct Malformed {
  friend bool operator==(const Malformed&, const Malformed&) = default;
};
struct Undecodable {
  friend bool operator==(const Undecodable&, const Undecodable&) = default;
};
struct Unreadable {
  friend bool operator==(const Unreadable&, const Unreadable&) = default;
};
struct Signature {
  SignatureError error;
  friend bool operator==(const Signature&, const Signature&) = default;
};
struct UnsupportedFormat {
  std::uint32_t v;
  friend bool operator==(const UnsupportedFormat&, const UnsupportedFormat&) = default;
};
struct OtherProduct {
  std::string produit;
  friend bool operator==(const OtherProduct&, const OtherProduct&) = default;
};
using ManifestError = std::variant<Malformed, Undecodable, Unreadable, Signature, UnsupportedFormat, OtherProduct>;

struct Disponible {
  Manifeste manifeste;
  friend bool operator==(const Disponible&, const Disponible&) = default;
};
struct AJour {
  friend bool operator==(const AJour&, const AJour&) = default;
};
struct Anterieure {
  friend bool operator==(const Anterieure&, const Anterieure&) = default;
};
struct TropAncienne {
  Manifeste manifeste;
  friend bool operator==(const TropAncienne&, const TropAncienne&) = default;
};
struct Refused {
  ManifestError error;
  friend bool operator==(const Refused&, const Refused&) = default;
};
using ManifestVerdict = std::variant<Disponible, AJour, Anterieure, TropAncienne, Refused>;

// The manifest text as received (valid UTF-8): payload "." signature, both in
// base64url, white space around it ignored; the signature covers the payload's
// characters as sent. Judged against the running version.
ManifestVerdict verify_manifest(std::string_view text);

// The same against another key: tests sign with a key pair of their own.
ManifestVerdict verify_manifest(std::string_view text, const RsaPublicKey& key);

// The short French text of a refusal, as the update check reports it.
std::string display_signature_error(const ManifestError& error);

}  // namespace quorv::update
