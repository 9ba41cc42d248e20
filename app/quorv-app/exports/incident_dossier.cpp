/*
 * Builds an incident dossier in one pass from the journal files to a finished folder. The lines
 * inside the window are first gathered in memory, and that one string is what gets written,
 * chain-checked and fingerprinted, so the three agree. The facts found this way feed the manifest,
 * whose text, like the readme's, is assembled from catalogue entries in the requested language.
 * Writing stops at the first step that fails, while a tool that could not be copied is merely
 * reported in the result.
 */
#include "app/quorv-app/exports/incident_dossier.hpp"

#include <algorithm>

#include "app/quorv-app/documents/seal_text.hpp"
#include "app/quorv-app/exports/export_file.hpp"
#include "journal/entree_reader.hpp"
#include "journal/file_access.hpp"
#include "journal/journal_files.hpp"
#include "journal/text_lines.hpp"
#include "journal/timestamp.hpp"
#include "textes/catalogue.hpp"

namespace quorv::exports {
namespace {

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx. For the
// bytes C3 A9 of an accented e, C3 & C0 is C0 and counts, A9 & C0 is 80 and does not, which gives
// 1.
std::size_t character_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Builds a text line by line in one language.
class Lines {
 public:
  // The language is held as a view, so the caller's string must outlive this object.
  explicit Lines(std::string_view langue) : langue_(langue) {}

  std::string t(std::string_view key) const { return textes::lookup_text(langue_, key); }
  std::string t(std::string_view key, std::string_view arg) const { return textes::lookup_text(langue_, key, {arg}); }
  std::string label_value(std::string_view label, std::string_view value) const {
    return textes::lookup_text(langue_, "doc.label_value", {label, value});
  }

  // Without an argument this ends the current block with an empty line; returning the object lets
  // calls be chained in output order.
  Lines& line(std::string_view text = {}) {
    text_.append(text).push_back('\n');
    return *this;
  }
  Lines& indented(std::size_t spaces, std::string_view text) {
    text_.append(spaces, ' ');
    return line(text);
  }
  // Moves the text out, so it is the last call made on the object.
  std::string take() { return std::move(text_); }

 private:
  std::string_view langue_;
  std::string text_;
};

}  // namespace

DossierLines select_dossier_lines(const std::vector<std::filesystem::path>& files,
                                  std::optional<std::uint64_t> window_start) {
  DossierLines kept;
  journal::EntreeReader reader;
  // Before any entry, a damaged line goes only with the whole journal.
  bool entry_before_kept = !window_start;
  for (const std::filesystem::path& file : files) {
    // A file that cannot be read is passed over and the rest still go in; entry_before_kept
    // carries over from one file to the next.
    const std::optional<std::string> text = journal::read_file_shared(file);
    if (!text) continue;
    journal::LineSplitter lines(*text);
    for (std::string_view line; lines.next(line);) {
      if (!journal::is_valid_utf8(line)) {
        // Its time cannot be read: it goes with the entry before it, as it
        // is, so that the dossier's chain check names it.
        if (entry_before_kept) kept.content.append(line).push_back('\n');
        continue;
      }
      // Blank lines and lines that do not read as an entry are dropped, and leave
      // entry_before_kept as the last readable entry set it.
      if (journal::is_blank(line) || !reader.read(line)) continue;
      const journal::Entree& entry = reader.entry();
      // Each entry is judged alone: an older one among newer ones goes too.
      entry_before_kept = !window_start || entry.ms >= *window_start;
      if (!entry_before_kept) continue;
      // Set once, at the first kept entry: its prev tells the manifest whether the dossier starts
      // at the chain's origin. A kept line that is not UTF-8 does not count as an entry, so
      // content can be non-empty while any is false.
      if (!kept.any) {
        kept.any = true;
        kept.first_at = entry.at;
        kept.first_prev = entry.prev;
      }
      kept.last_at = entry.at;
      ++kept.entries;
      kept.content.append(line).push_back('\n');
    }
  }
  return kept;
}

std::string manifest_text(const ManifestFacts& facts, std::string_view langue) {
  // Static because kept is a reference that may be bound to it for the whole call.
  static const DossierLines kNoLines;
  const DossierLines& kept = facts.lines != nullptr ? *facts.lines : kNoLines;
  Lines m(langue);
  const std::string title = m.t("doc.m_title");
  const auto or_none = [&](const std::string& at) { return kept.any && !at.empty() ? at : m.t("doc.m_none"); };
  const std::string window =
      facts.window_start ? m.t("doc.m_window_from", std::to_string(*facts.window_start)) : m.t("doc.m_window_all");
  // The underline is counted in characters, not bytes, so accents do not lengthen it, and has at
  // least 20 signs: a 12-character title gets 20, a 25-character one gets 25.
  m.line(title).line(std::string(std::max<std::size_t>(character_count(title), 20), '=')).line();
  m.line(m.label_value(m.t("doc.product"), "Quorvane 1.0.5"));
  m.line(m.label_value(m.t("doc.m_generated"), facts.generated_at));
  m.line(m.label_value(m.t("doc.window"), window)).line();
  m.line(m.label_value(m.t("doc.m_findings"), std::to_string(facts.entries)));
  m.line(m.label_value(m.t("doc.m_first"), or_none(kept.first_at)));
  m.line(m.label_value(m.t("doc.m_last"), or_none(kept.last_at))).line();
  m.line(m.t("doc.m_hash", kDossierJournal)).indented(2, facts.fingerprint).line();
  m.line(m.t("doc.m_chain")).indented(2, documents::chain_status_text(facts.chain, langue)).line();
  m.line(m.t("doc.m_anchor"));
  // An empty prev belongs to an entry with nothing before it in the chain; without any kept entry
  // there is no earlier seal to quote either.
  if (!kept.any || kept.first_prev.empty()) {
    m.indented(2, m.t("doc.m_anchor_origin")).line();
  } else {
    // The window cuts the chain: the first kept line seals one left out.
    m.indented(2, m.t("doc.m_anchor_cut")).line();
    m.indented(2, m.t("doc.m_anchor_expected")).indented(4, kept.first_prev);
    m.indented(2, m.t("doc.m_anchor_use")).line();
  }
  m.line(m.t("doc.m_verify")).indented(2, std::string(kGuardProgram) + " --verify .").line();
  m.line(m.t("doc.m_limits_title"));
  for (const std::string_view key : {"doc.m_limit_end", "doc.m_limit_exact", "doc.m_limit_bailiff"})
    m.indented(2, "- " + m.t(key));
  // Names the language after normalization, so an unknown code shows the language really used for
  // the texts.
  m.line().line("lang: " + std::string(textes::normalize_language(langue)));
  return m.take();
}

std::string readme_text(std::string_view langue) {
  Lines r(langue);
  const std::string tool(kGuardProgram);
  r.line(r.t("doc.r_intro")).line().line(r.t("doc.r_contents_title")).line();
  r.indented(2, std::string(kDossierJournal) + "    " + r.t("doc.r_journal"));
  r.indented(2, std::string(kDossierManifest) + "   " + r.t("doc.r_manifest"));
  r.indented(2, tool + "  " + r.t("doc.r_tool")).line();
  r.line(r.t("doc.r_how_title")).line();
  r.indented(2, r.t("doc.r_step1", tool)).line();
  r.indented(2, r.t("doc.r_step2")).indented(7, tool + " --verify .").line();
  r.indented(5, r.t("doc.r_step2_more")).line();
  r.line(r.t("doc.r_sign_title")).line();
  r.indented(2, r.t("doc.r_sign")).line();
  r.indented(2, r.t("doc.r_sign_more")).line();
  r.line(r.t("doc.r_conclude_title")).line();
  r.indented(2, r.t("doc.r_intact")).line();
  r.indented(2, r.t("doc.r_broken")).line();
  r.indented(2, r.t("doc.r_limits", kDossierManifest));
  return r.take();
}

std::expected<DossierResult, std::string> write_incident_dossier(const std::filesystem::path& journal_folder,
                                                                 const std::filesystem::path& destination,
                                                                 std::string_view stamp,
                                                                 std::optional<std::uint64_t> window_start,
                                                                 std::string_view langue, const ToolCopier& copy_tool) {
  // Selected before anything is created, so the new folder and its files cannot influence what is
  // read.
  const DossierLines kept = select_dossier_lines(journal::list_journal_files(journal_folder), window_start);
  DossierResult result;
  // The catalogue text is UTF-8; going through u8string makes the path read it as such instead of
  // in the platform's narrow encoding.
  const std::string name = "Quorvane-" + textes::lookup_text(langue, "doc.file_incident") + "-" + std::string(stamp);
  result.folder = destination / std::filesystem::path(std::u8string(name.begin(), name.end()));
  if (auto created = create_folder(destination); !created) return std::unexpected(created.error());
  if (auto created = create_plain_folder(result.folder); !created) return std::unexpected(created.error());
  if (auto written = write_export_file(result.folder / kDossierJournal, kept.content); !written)
    return std::unexpected(written.error());
  // Checked on the bytes just written. A window that leaves out an entry between kept ones gives a
  // broken chain here, which is recorded in the manifest and is no error.
  result.chain = journal::verify_chain(kept.content);
  // What the dossier holds, not how far its chain reads.
  result.entries = kept.entries;
  result.fingerprint = documents::sha256_hex(kept.content);
  const ManifestFacts facts{.generated_at = journal::at_text(journal::now_ms()),
                            .window_start = window_start,
                            .entries = result.entries,
                            .lines = &kept,
                            .fingerprint = result.fingerprint,
                            .chain = result.chain};
  // Comes after the journal because it states the fingerprint and the chain result of that
  // content.
  if (auto written = write_export_file(result.folder / kDossierManifest, manifest_text(facts, langue)); !written)
    return std::unexpected(written.error());
  if (auto written = write_export_file(result.folder / kDossierReadme, readme_text(langue)); !written)
    return std::unexpected(written.error());
  // A false here does not fail the dossier: the journal, manifest and readme are already in place.
  result.tool = copy_tool(result.folder);
  return result;
}

bool copy_tool_file(const std::optional<std::filesystem::path>& source, const std::filesystem::path& dossier_folder) {
  // No source means there is nothing to copy, reported like a failed read or write.
  if (!source) return false;
  const std::optional<std::string> bytes = journal::read_file_shared(*source);
  return bytes && write_export_file(dossier_folder / kGuardProgram, *bytes).has_value();
}

}  // namespace quorv::exports
