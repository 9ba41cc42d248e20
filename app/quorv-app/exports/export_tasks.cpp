/*
 * Runs each export from the folder dialog to the reply. A task asks for the destination first,
 * then, if it needs the journal, looks up the journal folder, reads the clock, builds its text and
 * writes it. Each early return yields a reply whose key names the reason and whose ok stays false.
 * The MITRE, report and journal exports write one file through write_into, while the dossier is
 * left to write_incident_dossier. The tasks keep no state between calls; what they need from the
 * system comes through ExportEffects.
 */
#include "app/quorv-app/exports/export_tasks.hpp"

#include <variant>

#include "app/quorv-app/documents/mitre_document.hpp"
#include "app/quorv-app/documents/report.hpp"
#include "app/quorv-app/documents/report_document.hpp"
#include "app/quorv-app/documents/seal_text.hpp"
#include "app/quorv-app/exports/export_file.hpp"
#include "app/quorv-app/exports/export_stamp.hpp"
#include "app/quorv-app/exports/journal_copy.hpp"
#include "journal/journal_files.hpp"
#include "journal/timestamp.hpp"
#include "sys/utf.hpp"
#include "textes/catalogue.hpp"

namespace quorv::exports {
namespace {

// Reported as the entry count of the MITRE reply; it is a constant, not a count taken from the
// document.
constexpr std::uint64_t kMitreRows = 25;
constexpr std::uint64_t kHourMs = 3'600'000;

// On Windows a path built from a plain std::string is read in the system's code page. Going
// through u8string makes the bytes count as UTF-8 on each platform.
std::filesystem::path utf8_name(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// The chosen folder (with any missing parent) and the file in it.
std::expected<std::filesystem::path, std::string> write_into(const std::filesystem::path& folder,
                                                             const std::string& name, std::string_view text) {
  const std::filesystem::path file = folder / utf8_name(name);
  // The folder comes first because opening the file creates the file but not its parents.
  if (auto created = create_folder(folder); !created) return std::unexpected(created.error());
  if (auto written = write_export_file(file, text); !written) return std::unexpected(written.error());
  return file;
}

// Both outcomes that carry a count give it as the check reported it; an empty chain gives 0. A
// broken chain can also give 0, so 0 alone does not mean that the journal was empty.
std::uint64_t chain_entries(const journal::SealCheck& chain) {
  if (const auto* intact = std::get_if<journal::SealIntact>(&chain)) return intact->entries;
  if (const auto* broken = std::get_if<journal::SealBroken>(&chain)) return broken->entries;
  return 0;
}

// For an empty chain both intact and broken are false, so one is not the negation of the other.
bool intact(const journal::SealCheck& chain) { return std::holds_alternative<journal::SealIntact>(chain); }
bool broken(const journal::SealCheck& chain) { return std::holds_alternative<journal::SealBroken>(chain); }

}  // namespace

std::optional<std::uint64_t> dossier_window_start(std::uint64_t heures, std::uint64_t now_ms) {
  if (heures == 0) return std::nullopt;
  // Comparing in whole hours avoids the multiplication, which could overflow for a huge `heures`.
  // With now_ms at 2 hours and 5 ms, 2 hours give 5, while 3 hours give 0 instead of wrapping
  // below zero.
  if (heures > now_ms / kHourMs) return 0;
  return now_ms - heures * kHourMs;
}

// Needs no journal, so it never looks one up. The reply's fingerprint is taken from the same
// string that is written to the file.
ExportResult export_mitre_task(const ExportEffects& effects, std::string_view titre, std::string_view langue) {
  const std::optional<std::filesystem::path> folder = effects.pick_folder(titre);
  if (!folder) return cancelled_export();
  // Read once, so the time inside the document and the stamp in its name agree. A second export
  // within the same second gets the same name and replaces the first.
  const std::uint64_t now = effects.now_ms();
  const std::string document = documents::mitre_document(langue, journal::at_text(now));
  const auto file = write_into(*folder, "Quorvane-MITRE-" + export_stamp(now) + ".md", document);
  // The reply carries just the key here; the error text from write_into is dropped.
  if (!file) return ExportResult{.key = "mitre.export_failed"};
  return ExportResult{.ok = true,
                      .key = "mitre.export_done",
                      .path = sys::path_utf8(*file),
                      .entries = kMitreRows,
                      .sealed = true,
                      .fingerprint = documents::sha256_hex(document)};
}

// A missing journal folder is no failure for the report: the empty optional goes on to
// build_report and the document is written with what that returns. Only a folder that cannot be
// read stops it. The reply leaves sealed false because no chain is checked here.
ExportResult export_rapport_task(const ExportEffects& effects, std::string_view titre, std::string_view langue,
                                 std::uint64_t jours) {
  const std::optional<std::filesystem::path> folder = effects.pick_folder(titre);
  if (!folder) return cancelled_export();
  // What cannot be read is not reported as no journal.
  const journal::FoundJournalDir journal_folder = effects.journal_folder();
  if (!journal_folder) return ExportResult{.key = std::string(kJournalUnreadable), .seal = journal_folder.error()};
  const std::uint64_t now = effects.now_ms();
  const documents::Report report = documents::build_report(*journal_folder, jours, now);
  const std::string document = documents::report_document(report, langue, journal::at_text(now));
  // The middle of the name comes from the catalogue, so the file name depends on the language;
  // utf8_name keeps its accents intact.
  const std::string name =
      "Quorvane-" + textes::lookup_text(langue, "doc.file_report") + "-" + export_stamp(now) + ".md";
  const auto file = write_into(*folder, name, document);
  if (!file) return ExportResult{.key = "report.export_failed"};
  return ExportResult{.ok = true,
                      .key = "report.export_done",
                      .path = sys::path_utf8(*file),
                      .entries = report.lignes,
                      .fingerprint = documents::sha256_hex(document)};
}

// Joins the journal files into one text, writes it, then checks the chain of that same text. The
// reply therefore describes the copy that was written, not the journal folder as it may have
// changed since.
JournalExportResult export_journal_task(const ExportEffects& effects, std::string_view titre, std::string_view langue) {
  const std::optional<std::filesystem::path> folder = effects.pick_folder(titre);
  if (!folder) return cancelled_journal_export();
  const journal::FoundJournalDir journal_folder = effects.journal_folder();
  if (!journal_folder)
    return JournalExportResult{.key = std::string(kJournalUnreadable), .seal = journal_folder.error()};
  // Two layers: the outer one holds an error when the folder cannot be read, the inner one is
  // empty when there is none. Both must be passed before the double dereference below.
  if (!*journal_folder) return JournalExportResult{.key = "journal.export.no_source"};
  const std::string stamp = export_stamp(effects.now_ms());
  const std::string copy = journal_copy_text(journal::list_journal_files(**journal_folder));
  const auto file = write_into(*folder, "quorvane-journal-" + stamp + ".jsonl", copy);
  if (!file) return JournalExportResult{.key = "journal.export.failed", .seal = file.error()};
  // Across the files' seams, as over one journal.
  const journal::SealCheck chain = journal::verify_chain(copy);
  const std::uint64_t entries = chain_entries(chain);
  // A seal broken before its first entry still says the copy is damaged.
  const char* key = broken(chain)  ? "journal.export.done_broken"
                    : entries == 0 ? "journal.export.empty"
                                   : "journal.export.done";
  // ok says that the copy was written. A broken chain still gives ok with sealed false, and the
  // key and seal text tell the difference.
  return JournalExportResult{.ok = true,
                             .key = key,
                             .path = sys::path_utf8(*file),
                             .entries = entries,
                             .seal = documents::chain_status_text(chain, langue),
                             .sealed = intact(chain)};
}

// Passes the window start on unchanged, where none stands for the whole journal, and builds the
// reply from the figures that write_incident_dossier returns.
ExportResult export_dossier_task(const ExportEffects& effects, std::optional<std::uint64_t> window_start,
                                 std::string_view titre, std::string_view langue) {
  const std::optional<std::filesystem::path> folder = effects.pick_folder(titre);
  if (!folder) return cancelled_export();
  const journal::FoundJournalDir journal_folder = effects.journal_folder();
  if (!journal_folder) return ExportResult{.key = std::string(kJournalUnreadable), .seal = journal_folder.error()};
  if (!*journal_folder) return ExportResult{.key = "journal.export.no_source"};
  const auto dossier = write_incident_dossier(**journal_folder, *folder, export_stamp(effects.now_ms()), window_start,
                                              langue, effects.copy_tool);
  if (!dossier) return ExportResult{.key = "dossier.failed", .seal = dossier.error()};
  // Broken is tested before empty. The entry count is the dossier's own, not the chain's: damage
  // on the first line can leave the chain with no entries while the dossier holds two.
  const char* key = broken(dossier->chain)  ? "dossier.done_broken"
                    : dossier->entries == 0 ? "dossier.empty"
                                            : "dossier.done";
  // The path is the dossier folder, not a file in it.
  return ExportResult{.ok = true,
                      .key = key,
                      .path = sys::path_utf8(dossier->folder),
                      .entries = dossier->entries,
                      .seal = documents::chain_status_text(dossier->chain, langue),
                      .sealed = intact(dossier->chain),
                      .fingerprint = dossier->fingerprint,
                      .tool = dossier->tool};
}

}  // namespace quorv::exports
