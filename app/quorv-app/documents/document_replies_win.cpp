#include "app/quorv-app/documents/document_replies.hpp"
#include "app/quorv-app/documents/journal_evidence.hpp"
#include "app/quorv-app/documents/mitre_document.hpp"
#include "app/quorv-app/documents/report.hpp"
#include "journal/journal_folder.hpp"
#include "journal/timestamp.hpp"

namespace quorv::documents {

// The console only reads the journal: the folder comes from the ProgramData
// known folder, is never created, and its absence reads as no journal.
std::expected<nlohmann::ordered_json, std::string> lire_preuve_reply() {
  auto folder = journal::find_journal_dir();
  if (!folder) return std::unexpected(std::move(folder.error()));
  return journal_summary_json(journal_evidence(*folder));
}

std::expected<nlohmann::ordered_json, std::string> lire_rapport_reply(std::uint64_t jours) {
  auto folder = journal::find_journal_dir();
  if (!folder) return std::unexpected(std::move(folder.error()));
  return report_json(build_report(*folder, jours, journal::now_ms()));
}

nlohmann::ordered_json lire_mitre_reply() { return mitre_coverage_json(mitre_table()); }

}  // namespace quorv::documents
