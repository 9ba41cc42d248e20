#pragma once
// What the journal holds, for the page's evidence view: every file with its
// seal, the figures of the whole journal, the holds and consents.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/quorv-app/documents/journal_summary.hpp"

namespace quorv::documents {

struct JournalFileSeal {
  std::string nom;
  std::uint64_t octets = 0;
  std::uint64_t entrees = 0;
  std::string sceau;  // "intacte", "rompue", "vide" or "illisible"
  std::uint64_t sceau_ligne = 0;
};

struct Gels {
  std::uint64_t poses = 0;
  std::uint64_t refuses_protege = 0;
  std::uint64_t refuses_autre = 0;
  std::uint64_t rendus_par_utilisateur = 0;
  std::uint64_t rendus_sans_temoin = 0;
  std::uint64_t rendus_a_l_arret = 0;
  std::uint64_t rendus_au_demarrage = 0;
  std::uint64_t sans_reponse = 0;
  std::uint64_t arretes_par_utilisateur = 0;
};

struct Accords {
  std::uint64_t retenus = 0;
  std::uint64_t accordes_avance = 0;
  std::uint64_t refuses = 0;
  std::uint64_t oublies = 0;
};

struct JournalSummary {
  bool disponible = false;
  std::string repertoire;
  std::vector<JournalFileSeal> fichiers;
  std::uint64_t octets = 0;
  std::uint64_t illisibles = 0;
  std::uint64_t session_secondes = 0;  // span of the latest session
  JournalStats stats;                  // of the whole journal
  Gels gels;
  Accords accords;
};

// Reads the journal folder afresh (none: no journal folder). Never fails.
JournalSummary journal_evidence(const std::optional<std::filesystem::path>& folder);

// The seal of one journal file, checked by itself.
JournalFileSeal journal_file_seal(const std::filesystem::path& file);

// The reply object, members in their fixed order.
nlohmann::ordered_json journal_summary_json(const JournalSummary& summary);
nlohmann::ordered_json organes_json(const std::vector<OrganCounts>& organs);  // by total, descending
nlohmann::ordered_json gels_json(const Gels& gels);
nlohmann::ordered_json accords_json(const Accords& accords);

}  // namespace quorv::documents
