#pragma once
// The answer to "is there a newer version?", from the signed manifest.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "app/quorv-app/update/https_client.hpp"
#include "app/quorv-app/update/rsa_public_key.hpp"

namespace quorv::update {

struct UpdateCheck {
  std::string etat;  // disponible, ajour, anterieure, trop_ancienne, refuse, injoignable
  std::string installee;
  std::string proposee;
  std::string notes;
  std::uint64_t octets = 0;
  std::string motif;
  friend bool operator==(const UpdateCheck&, const UpdateCheck&) = default;
};

// Fetches the manifest from the server and judges it against `key`. Never
// fails: an unreachable server, or a body that is not UTF-8, is "injoignable".
UpdateCheck check_update(HttpsConnection& server, const RsaPublicKey& key);

// The reply to the page, members in their fixed order.
nlohmann::ordered_json to_json(const UpdateCheck& check);

}  // namespace quorv::update
