/*
 * Reduces a journal to a Report and turns that report into ordered JSON. build_report loads the
 * folder and hands the entries to build_report_from, which cuts them to the window, has them
 * summarized, then shares the entry totals and findings out among the chapters. Headline figures
 * are taken from the whole window and not added up from the chapters, so the two can differ. The
 * entries must arrive sorted by `ms`, since the window is found by a binary search.
 */
#include "app/quorv-app/documents/report.hpp"

#include <algorithm>
#include <set>

#include "journal/journal_files.hpp"

namespace quorv::documents {
namespace {

using journal::Entree;

constexpr std::uint64_t kDayMs = 86'400'000;

// The first millisecond of the window; 0 when the days reach back before 1970.
std::uint64_t window_bound(std::uint64_t days, std::uint64_t now_ms) {
  // Comparing by division keeps `days * kDayMs` from overflowing and the subtraction from going
  // below zero. With now at 100 days, 101 days gives 0, while 7 days gives the start of day 93.
  if (days > now_ms / kDayMs) return 0;
  return now_ms - days * kDayMs;
}

bool is_gate_key(std::string_view key) {
  return std::ranges::find(INTERNAL_GATE_KEYS, key) != INTERNAL_GATE_KEYS.end();
}

}  // namespace

// The order here is the order of the chapters in the reply and in the document. An organ belongs
// in one row only, as a second row would count its entries and findings twice. The array size is
// also fixed in the header, and an organ found in no row goes to the catch-all chapter.
const std::array<ChapterDef, 10> REPORT_CHAPTERS = {{
    {"report.files", "Les fichiers", {"fichiers", "zones", "restauration"}},
    {"report.traps", "Les pièges", {"canari", "leurre"}},
    {"report.persistence", "La persistance", {"persistance"}},
    {"report.devices", "Les périphériques", {"appareil", "peripheriques"}},
    {"report.network", "Le réseau", {"reseau", "flux", "resolution", "parefeu"}},
    {"report.processes", "Les programmes", {"processus", "fenetres", "crochet"}},
    {"report.extensions", "Les extensions", {"extension"}},
    {"report.hypotheses", "Les hypothèses", {"hypothese", "doute", "contexte", "habitude"}},
    {"report.response", "Ce que le produit a fait", {"riposte", "detresse", "utilisateur"}},
    {"report.product", "Le produit lui-même", {"substrat"}},
}};

std::vector<ReportFinding> chapter_findings(std::span<const ReportFinding> findings,
                                            std::span<const std::string_view> organes) {
  std::vector<ReportFinding> facts;
  // Walks the findings, not the organs, so the order given by the summary survives; the cut in
  // build_chapter relies on it to keep the leading ones.
  for (const ReportFinding& finding : findings)
    if (!is_gate_key(finding.cle) && std::ranges::find(organes, finding.organe) != organes.end())
      facts.push_back(finding);
  return facts;
}

std::uint64_t count_notices(std::span<const ReportFinding> findings) {
  return static_cast<std::uint64_t>(std::ranges::count(findings, std::string_view("notice"), &ReportFinding::verdict));
}

std::uint64_t count_suspects(std::span<const ReportFinding> findings) {
  return static_cast<std::uint64_t>(std::ranges::count(findings, std::string_view("suspect"), &ReportFinding::verdict));
}

ReportChapter build_chapter(std::string_view cle, std::string_view titre, std::span<const std::string_view> organes,
                            const std::map<std::string, std::uint64_t, std::less<>>& organ_totals,
                            std::span<const ReportFinding> findings) {
  ReportChapter chapter{.cle = std::string(cle), .titre = std::string(titre)};
  for (const std::string_view organ : organes) {
    chapter.organes.emplace_back(organ);
    // An organ with no entry in the window is missing from the map and adds nothing, yet it stays
    // listed in the chapter. The transparent comparator allows the search by string_view without
    // building a string.
    if (const auto total = organ_totals.find(organ); total != organ_totals.end()) chapter.lignes += total->second;
  }
  chapter.faits = chapter_findings(findings, organes);
  // The counts are taken before the cut below, so they cover the findings that are dropped too.
  // With 75 findings of which one is suspect, this gives 75, 1 and 74, and `faits` then keeps 60.
  chapter.constats = chapter.faits.size();
  chapter.suspects = count_suspects(chapter.faits);
  chapter.notices = chapter.constats - chapter.suspects;
  if (chapter.faits.size() > CHAPTER_FACTS_MAX) chapter.faits.resize(CHAPTER_FACTS_MAX);
  // The two flags differ: a chapter can have entries but no finding, as when its only findings
  // carry internal gate keys, which still count in `lignes`.
  chapter.muet = chapter.constats == 0;
  chapter.silencieux = chapter.lignes == 0;
  return chapter;
}

Report build_report_from(std::span<const Entree> entries, std::uint64_t unreadable, std::uint64_t jours,
                         std::uint64_t now_ms) {
  // Zero days becomes one, and the report shows the corrected number in `jours_demandes`.
  const std::uint64_t days = std::max<std::uint64_t>(jours, 1);
  const std::uint64_t bound = window_bound(days, now_ms);
  // The entries come sorted by `ms`: the window is their tail.
  const std::span<const Entree> kept(
      std::ranges::partition_point(entries, [bound](const Entree& e) { return e.ms < bound; }), entries.end());
  const JournalStats stats = summarize_journal(kept);

  std::map<std::string, std::uint64_t, std::less<>> organ_totals;
  for (const OrganCounts& counts : stats.organes) organ_totals[counts.organe] = counts.total();

  Report report;
  // Views into REPORT_CHAPTERS, which outlives this call.
  std::set<std::string_view> chapter_organs;
  for (const ChapterDef& row : REPORT_CHAPTERS) {
    report.chapitres.push_back(build_chapter(row.cle, row.titre, row.organes, organ_totals, stats.constats));
    chapter_organs.insert(row.organes.begin(), row.organes.end());
  }
  // Views into the keys of `organ_totals`, so the map must stay unchanged until the chapter is
  // built. The map's order also puts the leftover organs in name order.
  std::vector<std::string_view> others;
  for (const auto& [organ, total] : organ_totals)
    if (!chapter_organs.contains(organ)) others.push_back(organ);
  if (!others.empty())
    report.chapitres.push_back(build_chapter("report.other", "Le reste", others, organ_totals, stats.constats));

  // True even when the window holds no entry: it tells that a journal was read, not that something
  // was found.
  report.disponible = true;
  report.debut = stats.debut;
  report.fin = stats.fin;
  report.jours_demandes = days;
  report.duree_secondes = stats.duree_secondes;
  report.sessions = stats.sessions;
  report.illisibles = unreadable;
  report.arrets_non_demandes = count_key(kept, "event.guard_killed");
  report.lignes = stats.entrees;
  report.notices = count_notices(stats.constats);
  report.suspects = count_suspects(stats.constats);
  report.constats = stats.constats.size();
  report.gels = count_key(kept, "event.held_and_asking");
  // The stop event carries in its value how many holds it released, so its values are summed,
  // while the other three count once per entry. A stop with value 4, one release by the user and
  // one unwitnessed lift give 6.
  report.gels_rendus = sum_by_key(kept, "event.hold_released_on_stop") +
                       count_key(kept, "event.hold_released_on_start") + count_key(kept, "event.released_by_user") +
                       count_key(kept, "event.hold_lifted_unwitnessed");
  report.gels_sans_reponse = count_key(kept, "event.still_held_unanswered");
  report.programmes = stats.programmes_observes;
  // Notices, answered holds and unreadable lines leave the report calm; one unrequested stop,
  // suspect finding or unanswered hold is enough to end it.
  report.calme = report.arrets_non_demandes == 0 && report.suspects == 0 && report.gels_sans_reponse == 0;
  return report;
}

Report build_report(const std::optional<std::filesystem::path>& folder, std::uint64_t jours, std::uint64_t now_ms) {
  // Without a folder the other fields keep their defaults, so `disponible` is false, there are no
  // chapters, and the days are passed on uncorrected, 0 included.
  if (!folder) return Report{.jours_demandes = jours};
  const journal::JournalLoad load = journal::load_journal(*folder);
  return build_report_from(load.entries, load.unreadable, jours, now_ms);
}

nlohmann::ordered_json finding_json(const ReportFinding& finding) {
  return {{"organe", finding.organe},  {"verdict", finding.verdict}, {"cle", finding.cle},
          {"valeur", finding.valeur},  {"nombre", finding.nombre},   {"premier", finding.premier},
          {"dernier", finding.dernier}};
}

nlohmann::ordered_json chapitres_json(const std::vector<ReportChapter>& chapters) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const ReportChapter& chapter : chapters) {
    nlohmann::ordered_json facts = nlohmann::ordered_json::array();
    for (const ReportFinding& finding : chapter.faits) facts.push_back(finding_json(finding));
    nlohmann::ordered_json item;
    item["cle"] = chapter.cle;
    item["titre"] = chapter.titre;
    item["organes"] = chapter.organes;
    item["lignes"] = chapter.lignes;
    item["constats"] = chapter.constats;
    item["notices"] = chapter.notices;
    item["suspects"] = chapter.suspects;
    item["faits"] = std::move(facts);
    // The reply carries up to CHAPTER_FACTS_MAX findings along with this smaller number, so the
    // two limits stay separate for the reader.
    item["montres"] = chapter.montres;
    item["muet"] = chapter.muet;
    item["silencieux"] = chapter.silencieux;
    list.push_back(std::move(item));
  }
  return list;
}

nlohmann::ordered_json report_json(const Report& report) {
  nlohmann::ordered_json reply;
  reply["disponible"] = report.disponible;
  reply["debut"] = report.debut;
  reply["fin"] = report.fin;
  reply["jours_demandes"] = report.jours_demandes;
  reply["duree_secondes"] = report.duree_secondes;
  reply["sessions"] = report.sessions;
  reply["illisibles"] = report.illisibles;
  reply["arrets_non_demandes"] = report.arrets_non_demandes;
  reply["lignes"] = report.lignes;
  reply["constats"] = report.constats;
  reply["notices"] = report.notices;
  reply["suspects"] = report.suspects;
  reply["gels"] = report.gels;
  reply["gels_rendus"] = report.gels_rendus;
  reply["gels_sans_reponse"] = report.gels_sans_reponse;
  // An unknown number of programs is written as null, which keeps it apart from a known 0.
  reply["programmes"] = report.programmes ? nlohmann::ordered_json(*report.programmes) : nlohmann::ordered_json();
  reply["chapitres"] = chapitres_json(report.chapitres);
  reply["calme"] = report.calme;
  return reply;
}

}  // namespace quorv::documents
