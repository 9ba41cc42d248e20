/*
 * Writes a finished Report as Markdown, with labels and sentences taken from the catalogue in the
 * given language. report_document puts the header first and stops there with a short message if no
 * journal was available; otherwise it appends the period, the summary, one section per chapter and
 * the closing notes, in that order. Each section is a string built from its arguments alone.
 * Nothing is recomputed here beyond display forms such as durations and the number of findings
 * left out.
 */
#include "app/quorv-app/documents/report_document.hpp"

#include <limits>
#include <optional>

#include "app/quorv-app/documents/document_header.hpp"
#include "journal/timestamp.hpp"
#include "textes/catalogue.hpp"
#include "textes/mitre_coverage.hpp"

namespace quorv::documents {
namespace {

using textes::escape_table_cell;
using textes::lookup_counted;
using textes::lookup_text;

std::string decimal(std::uint64_t value) { return std::to_string(value); }

// The value as a whole count, held at the largest count past it; none when it
// is not digits alone.
std::optional<std::uint64_t> whole_count(std::string_view value) {
  // An empty value would pass the loop untouched and come out as 0, so it is turned away first.
  if (value.empty()) return std::nullopt;
  constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t count = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    // Up to the threshold, ten times the count plus 9 still fits in 64 bits; above it the count is
    // set to the largest value and stays there, as that is above the threshold too. The loop still
    // goes on to the end, so a letter after many digits gives none. For "42" the count goes 0, 4,
    // 42.
    count = count > (kLargest - 9) / 10 ? kLargest : count * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return count;
}

// A finding's text with its value: a whole count takes the counted form of its
// key where the catalogue has one, as on the page.
std::string finding_text(const ReportFinding& fact, std::string_view language) {
  const std::optional<std::uint64_t> count = whole_count(fact.valeur);
  // The value goes in as the journal wrote it in both cases. For "007" the count is 7, but the
  // argument stays "007".
  if (!count) return lookup_text(language, fact.cle, {fact.valeur});
  return lookup_counted(language, fact.cle, *count, {fact.valeur});
}

std::string period_section(const Report& report, std::string_view language) {
  std::string out = "## " + lookup_text(language, "doc.period_title") + "\n\n";
  out += list_line(language, "doc.window", lookup_counted(language, "doc.window_days", report.jours_demandes));
  out += list_line(language, "doc.covered",
                   lookup_text(language, "doc.covered_value",
                               {report.debut, report.fin, duration_text(report.duree_secondes, language)}));
  out += list_line(language, "report.sessions", decimal(report.sessions));
  // A missing number gets its own wording, so it can't be read as zero programs.
  out += list_line(language, "report.programs",
                   report.programmes ? decimal(*report.programmes) : lookup_text(language, "report.programs_unknown"));
  out += list_line(language, "report.lines", decimal(report.lignes));
  out += list_line(language, "doc.unreadable", decimal(report.illisibles)) + "\n";
  return out;
}

std::string summary_section(const Report& report, std::string_view language) {
  std::string out = "## " + lookup_text(language, "doc.summary_title") + "\n\n";
  // `calme` was decided when the report was built; this only picks the wording, and the figures
  // below are listed either way, zeros included.
  if (report.calme)
    out += lookup_text(language, "report.calm") + " " + lookup_text(language, "doc.calm_more") + "\n\n";
  else
    out += lookup_text(language, "report.open") + "\n\n";
  // Pairs each label key with its figure, in the order of the printed list. A new headline figure
  // needs one row here.
  const struct {
    std::string_view label;
    std::uint64_t value;
  } figures[] = {
      {"report.distinct", report.constats},
      {"report.accusations", report.suspects},
      {"report.notices", report.notices},
      {"report.stops", report.arrets_non_demandes},
      {"report.holds", report.gels},
      {"report.holds_returned", report.gels_rendus},
      {"report.holds_unanswered", report.gels_sans_reponse},
  };
  for (const auto& figure : figures) out += list_line(language, figure.label, decimal(figure.value));
  out += "\n";
  out += lookup_text(language, "report.grouping") + "\n\n";
  return out;
}

std::string chapter_section(const ReportChapter& chapter, std::string_view language) {
  std::string sensors;
  for (const std::string& organ : chapter.organes) {
    if (!sensors.empty()) sensors += ", ";
    sensors += lookup_text(language, "organ." + organ);
  }
  std::string out = "### " + lookup_text(language, chapter.cle) + "\n\n";
  // The two spaces before the newline are a Markdown hard break; without them the sensors and the
  // tally would run together in one paragraph.
  out += lookup_text(language, "doc.label_value", {lookup_text(language, "doc.sensors"), sensors}) + "  \n";
  out += lookup_text(language, "report.chapter_tally",
                     {lookup_counted(language, "report.chapter_lines", chapter.lignes),
                      lookup_counted(language, "report.chapter_findings", chapter.constats)}) +
         "\n\n";
  // Asked before `muet`, because a chapter without entries has both flags set and would otherwise
  // get the text meant for one that has entries but no finding.
  if (chapter.silencieux) return out + lookup_text(language, "report.chapter_silent") + "\n\n";
  if (chapter.muet) return out + lookup_text(language, "report.chapter_quiet") + "\n\n";

  out += "|";
  // Six columns, matched by the six cells of the separator and of each row below; a column added
  // here must be added in both.
  for (const char* column :
       {"doc.col_verdict", "doc.col_sensor", "doc.col_finding", "doc.col_times", "doc.col_first", "doc.col_last"})
    out += " " + lookup_text(language, column) + " |";
  out += "\n|---|---|---|---|---|---|\n";
  // Prints all the findings the chapter kept, not just the `montres` first ones. Looked-up texts
  // and journal values are escaped so that a pipe in them can't split a cell.
  for (const ReportFinding& fact : chapter.faits)
    out += "| " + escape_table_cell(lookup_text(language, "verdict." + fact.verdict)) + " | " +
           escape_table_cell(lookup_text(language, "organ." + fact.organe)) + " | " +
           escape_table_cell(finding_text(fact, language)) + " | " + decimal(fact.nombre) + " | " + fact.premier +
           " | " + fact.dernier + " |\n";
  out += "\n";
  // `constats` was counted before the list was cut, so the difference is what the table leaves
  // out: 75 found and 60 kept gives 15. The test also keeps the unsigned subtraction from
  // wrapping.
  if (chapter.constats > chapter.faits.size())
    out += lookup_counted(language, "report.more", chapter.constats - chapter.faits.size()) + "\n\n";
  return out;
}

std::string closing_sections(std::string_view language) {
  std::string out = "## " + lookup_text(language, "doc.limits_title") + "\n\n";
  out += lookup_text(language, "report.limits") + "\n\n";
  out += lookup_text(language, "doc.limits_files", {"`bancs\\limites.md`"}) + "\n\n";
  out += lookup_text(language, "doc.no_score") + "\n\n";
  out += lookup_text(language, "doc.local") + "\n\n";
  out += "## " + lookup_text(language, "doc.check_title") + "\n\n";
  out += lookup_text(language, "doc.check_report", {"`%ProgramData%\\Quorvane\\journal`"}) + "\n";
  return out;
}

}  // namespace

std::string duration_text(std::uint64_t seconds, std::string_view language) {
  // Each remainder drops the larger unit before dividing. 90061 seconds give 1 day, then 3661 /
  // 3600 = 1 hour, then 61 / 60 = 1 minute, and print as days and hours only. Everything is
  // rounded down, so 59 seconds read as 0 minutes.
  const std::string days = lookup_text(language, "report.dur_days", {decimal(seconds / 86400)});
  const std::string hours = lookup_text(language, "report.dur_hours", {decimal(seconds % 86400 / 3600)});
  const std::string minutes = lookup_text(language, "report.dur_mins", {decimal(seconds % 3600 / 60)});
  if (seconds >= 86400) return days + " " + hours;
  if (seconds >= 3600) return hours + " " + minutes;
  return minutes;
}

std::string report_document(const Report& report, std::string_view language, std::string_view generated_at) {
  std::string out = document_header(language, "report.title", generated_at);
  // Must come before the sections, which would otherwise show the defaults of an unfilled report
  // as if they were figures.
  if (!report.disponible) return out + lookup_text(language, "doc.no_journal") + "\n";
  out += period_section(report, language);
  out += summary_section(report, language);
  out += "## " + lookup_text(language, "report.chapters_title") + "\n\n";
  for (const ReportChapter& chapter : report.chapitres) out += chapter_section(chapter, language);
  out += closing_sections(language);
  return out;
}

std::string report_document(const Report& report, std::string_view language) {
  // The clock is read only in this overload; a caller that needs a fixed date passes
  // `generated_at` to the other one.
  return report_document(report, language, journal::at_text(journal::now_ms()));
}

}  // namespace quorv::documents
