#pragma once
// The replies of the page's document commands, read from the journal folder
// of the machine: "lire_preuve", "lire_rapport" (argument `jours`) and
// "lire_mitre".
#include <cstdint>

#include <nlohmann/json.hpp>

namespace quorv::documents {

nlohmann::ordered_json lire_preuve_reply();
nlohmann::ordered_json lire_rapport_reply(std::uint64_t jours);
nlohmann::ordered_json lire_mitre_reply();

}  // namespace quorv::documents
