#pragma once
// The replies of the page's document commands, read from the journal folder
// of the machine: "lire_preuve", "lire_rapport" (argument `jours`) and
// "lire_mitre". A journal folder that cannot be read fails the reading with
// its reason.
#include <cstdint>
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace quorv::documents {

std::expected<nlohmann::ordered_json, std::string> lire_preuve_reply();
std::expected<nlohmann::ordered_json, std::string> lire_rapport_reply(std::uint64_t jours);
nlohmann::ordered_json lire_mitre_reply();

}  // namespace quorv::documents
