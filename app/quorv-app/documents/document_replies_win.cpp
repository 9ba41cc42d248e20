#include "app/quorv-app/documents/document_replies.hpp"
#include "app/quorv-app/documents/journal_evidence.hpp"
#include "app/quorv-app/documents/mitre_document.hpp"
#include "app/quorv-app/documents/report.hpp"
#include "journal/journal_folder.hpp"
#include "journal/timestamp.hpp"

namespace quorv::documents {

// The console only reads the journal: the folder comes from the ProgramData
// known folder, is never created, and its absence reads as no journal.
nlohmann::ordered_json lire_preuve_reply() {
  return journal_summary_json(journal_evidence(journal::lookup_journal_dir()));
}

nlohmann::ordered_json lire_rapport_reply(std::uint64_t jours) {
  return report_json(build_report(journal::lookup_journal_dir(), jours, journal::now_ms()));
}

nlohmann::ordered_json lire_mitre_reply() { return mitre_coverage_json(mitre_table()); }

}  // namespace quorv::documents
