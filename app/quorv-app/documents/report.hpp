#pragma once
// The period report: a window of days ending now, headline counts and a fixed
// list of chapters that group organs with their distinct findings.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/quorv-app/documents/journal_summary.hpp"

namespace quorv::documents {

inline constexpr std::size_t CHAPTER_FACTS_MAX = 60;
inline constexpr std::uint64_t CHAPTER_FACTS_SHOWN = 5;

struct ChapterDef {
  std::string_view cle;
  std::string_view titre;  // French, for a reader without the catalogue text
  std::vector<std::string_view> organes;
};

extern const std::array<ChapterDef, 10> REPORT_CHAPTERS;

// Events of the guard's own network-cut cross-check: they count in the
// report's figures but in no chapter's findings.
inline constexpr std::array<std::string_view, 2> INTERNAL_GATE_KEYS = {"event.gate_opened_early",
                                                                       "event.gate_still_closed"};

struct ReportChapter {
  std::string cle;
  std::string titre;
  std::vector<std::string> organes;
  std::uint64_t lignes = 0;
  std::uint64_t constats = 0;  // before `faits` is cut
  std::uint64_t notices = 0;
  std::uint64_t suspects = 0;
  std::vector<ReportFinding> faits;  // at most CHAPTER_FACTS_MAX
  std::uint64_t montres = CHAPTER_FACTS_SHOWN;
  bool muet = true;        // no finding
  bool silencieux = true;  // no entry
};

struct Report {
  bool disponible = false;
  std::string debut;
  std::string fin;
  std::uint64_t jours_demandes = 0;
  std::uint64_t duree_secondes = 0;
  std::uint64_t sessions = 0;
  std::uint64_t illisibles = 0;
  std::uint64_t arrets_non_demandes = 0;
  std::uint64_t lignes = 0;
  std::uint64_t constats = 0;
  std::uint64_t notices = 0;
  std::uint64_t suspects = 0;
  std::uint64_t gels = 0;
  std::uint64_t gels_rendus = 0;
  std::uint64_t gels_sans_reponse = 0;
  std::optional<std::uint64_t> programmes;
  std::vector<ReportChapter> chapitres;
  bool calme = false;
};

// The report over the `jours` days (0 counts as 1) before `now_ms`, from the
// journal in `folder` (none: no journal folder). Never fails.
Report build_report(const std::optional<std::filesystem::path>& folder, std::uint64_t jours, std::uint64_t now_ms);

// The report of the loaded entries (sorted by `ms`) for that window.
Report build_report_from(std::span<const journal::Entree> entries, std::uint64_t unreadable, std::uint64_t jours,
                         std::uint64_t now_ms);

ReportChapter build_chapter(std::string_view cle, std::string_view titre, std::span<const std::string_view> organes,
                            const std::map<std::string, std::uint64_t, std::less<>>& organ_totals,
                            std::span<const ReportFinding> findings);

// The findings of those organs, outside the internal gate keys, in their order.
std::vector<ReportFinding> chapter_findings(std::span<const ReportFinding> findings,
                                            std::span<const std::string_view> organes);

std::uint64_t count_notices(std::span<const ReportFinding> findings);
std::uint64_t count_suspects(std::span<const ReportFinding> findings);

nlohmann::ordered_json report_json(const Report& report);
nlohmann::ordered_json chapitres_json(const std::vector<ReportChapter>& chapters);
nlohmann::ordered_json finding_json(const ReportFinding& finding);

}  // namespace quorv::documents
