/*
 * Gathers what a journal folder holds into a JournalSummary and turns that into the JSON reply.
 * journal_evidence loads the entries once and derives the statistics, holds, consents and latest
 * session from that one list, so these figures agree with each other. It then goes through the
 * files again, one at a time, to check their seals and add up their sizes. The JSON functions only
 * read the finished summary, and the order in which they add members is the order of the reply.
 */
#include "app/quorv-app/documents/journal_evidence.hpp"

#include <algorithm>
#include <variant>

#include "journal/chain_check.hpp"
#include "journal/file_access.hpp"
#include "journal/journal_files.hpp"

namespace quorv::documents {
namespace {

using journal::Entree;

// Goes through u8string because the JSON library expects UTF-8 in its strings, while the narrow
// form of a path on Windows depends on the code page.
std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

// The latest session is that of the last entry in the list, not of the entry with the highest
// time. Its start is the lowest time among entries of that session, even when other sessions lie
// in between: A at 10'000, B at 30'000 and A at 70'000 ms give 60 s.
std::uint64_t latest_session_seconds(std::span<const Entree> entries) {
  if (entries.empty()) return 0;
  const Entree& last = entries.back();
  // Starting from the last entry's own time keeps start at or below last.ms, so the unsigned
  // subtraction cannot wrap.
  std::uint64_t start = last.ms;
  for (const Entree& entry : entries)
    if (entry.session == last.session) start = std::min(start, entry.ms);
  return (last.ms - start) / 1000;
}

// Most holds are counted one per entry. Releases on stop are summed, because one entry can stand
// for several holds through its value: entries with "3" and an empty value give 4.
Gels count_holds(std::span<const Entree> entries) {
  return {
      .poses = count_key(entries, "event.held_and_asking"),
      .refuses_protege = count_key(entries, "event.hold_refused_protected"),
      .refuses_autre = count_key(entries, "event.hold_denied"),
      .rendus_par_utilisateur = count_key(entries, "event.released_by_user"),
      .rendus_sans_temoin = count_key(entries, "event.hold_lifted_unwitnessed"),
      .rendus_a_l_arret = sum_by_key(entries, "event.hold_released_on_stop"),
      .rendus_au_demarrage = count_key(entries, "event.hold_released_on_start"),
      .sans_reponse = count_key(entries, "event.still_held_unanswered"),
      .arretes_par_utilisateur = count_key(entries, "event.terminated_by_user"),
  };
}

// Remembered consents count one per entry; the other three read their value as a number of
// consents, so a single grant with value "2" adds 2.
Accords count_consents(std::span<const Entree> entries) {
  return {
      .retenus = count_key(entries, "event.consent_remembered"),
      .accordes_avance = sum_by_key(entries, "event.exception_granted"),
      .refuses = sum_by_key(entries, "event.exception_refused"),
      .oublies = sum_by_key(entries, "event.consent_forgotten"),
  };
}

}  // namespace

// Failures end up in the result instead of being raised: an unknown length becomes 0 bytes, and a
// file that cannot be read becomes "illisible" with no entries and no line.
JournalFileSeal journal_file_seal(const std::filesystem::path& file) {
  JournalFileSeal seal{.nom = path_text(file.filename()), .octets = journal::file_length(file).value_or(0)};
  const std::optional<std::string> text = journal::read_file_shared(file);
  if (!text) {
    seal.sceau = "illisible";
    return seal;
  }
  // The file is checked on its own, without the files before or after it. sceau_ligne is set for a
  // broken seal alone and stays 0 otherwise.
  const journal::SealCheck check = journal::verify_chain(*text);
  if (const auto* intact = std::get_if<journal::SealIntact>(&check)) {
    seal.sceau = "intacte";
    seal.entrees = intact->entries;
  } else if (const auto* broken = std::get_if<journal::SealBroken>(&check)) {
    seal.sceau = "rompue";
    seal.entrees = broken->entries;
    seal.sceau_ligne = broken->line;
  } else {
    seal.sceau = "vide";
  }
  return seal;
}

JournalSummary journal_evidence(const std::optional<std::filesystem::path>& folder) {
  JournalSummary summary;
  // Without a folder the default summary goes out with disponible false; an existing but empty
  // folder still counts as available.
  if (!folder) return summary;
  summary.disponible = true;
  summary.repertoire = path_text(*folder);
  const journal::JournalLoad load = journal::load_journal(*folder);
  summary.illisibles = load.unreadable;
  summary.stats = summarize_journal(load.entries);
  // A second reading: the seals may see a line the guard appended since the load.
  for (const std::filesystem::path& file : journal::list_journal_files(*folder)) {
    summary.fichiers.push_back(journal_file_seal(file));
    summary.octets += summary.fichiers.back().octets;
  }
  summary.session_secondes = latest_session_seconds(load.entries);
  summary.gels = count_holds(load.entries);
  summary.accords = count_consents(load.entries);
  return summary;
}

nlohmann::ordered_json organes_json(const std::vector<OrganCounts>& organs) {
  // Sorts pointers so that the caller's list is neither copied nor reordered. The stable sort
  // keeps the incoming name order between equal totals: P 5, Q 5, R 9 comes out as R, P, Q.
  std::vector<const OrganCounts*> order;
  for (const OrganCounts& counts : organs) order.push_back(&counts);
  std::ranges::stable_sort(order, [](const OrganCounts* a, const OrganCounts* b) { return a->total() > b->total(); });
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const OrganCounts* counts : order)
    list.push_back({{"organe", counts->organe},
                    {"normal", counts->normal},
                    {"notice", counts->notice},
                    {"suspect", counts->suspect}});
  return list;
}

// A brace list of name and value pairs becomes a JSON object, and ordered_json keeps the pairs in
// the order written here.
nlohmann::ordered_json gels_json(const Gels& gels) {
  return {{"poses", gels.poses},
          {"refuses_protege", gels.refuses_protege},
          {"refuses_autre", gels.refuses_autre},
          {"rendus_par_utilisateur", gels.rendus_par_utilisateur},
          {"rendus_sans_temoin", gels.rendus_sans_temoin},
          {"rendus_a_l_arret", gels.rendus_a_l_arret},
          {"rendus_au_demarrage", gels.rendus_au_demarrage},
          {"sans_reponse", gels.sans_reponse},
          {"arretes_par_utilisateur", gels.arretes_par_utilisateur}};
}

nlohmann::ordered_json accords_json(const Accords& accords) {
  return {{"retenus", accords.retenus},
          {"accordes_avance", accords.accordes_avance},
          {"refuses", accords.refuses},
          {"oublies", accords.oublies}};
}

nlohmann::ordered_json journal_summary_json(const JournalSummary& summary) {
  const JournalStats& stats = summary.stats;
  // Each entry was counted under one organ and one verdict, so these three totals add up to
  // stats.entrees.
  std::uint64_t normal = 0, notice = 0, suspect = 0;
  for (const OrganCounts& counts : stats.organes) {
    normal += counts.normal;
    notice += counts.notice;
    suspect += counts.suspect;
  }
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const JournalFileSeal& file : summary.fichiers)
    files.push_back({{"nom", file.nom},
                     {"octets", file.octets},
                     {"entrees", file.entrees},
                     {"sceau", file.sceau},
                     {"sceau_ligne", file.sceau_ligne}});
  nlohmann::ordered_json reply;
  reply["disponible"] = summary.disponible;
  reply["repertoire"] = summary.repertoire;
  reply["fichiers"] = std::move(files);
  reply["octets"] = summary.octets;
  reply["entrees"] = stats.entrees;
  reply["illisibles"] = summary.illisibles;
  reply["debut"] = stats.debut;
  reply["fin"] = stats.fin;
  reply["duree_secondes"] = stats.duree_secondes;
  reply["sessions"] = stats.sessions;
  reply["session_secondes"] = summary.session_secondes;
  // Null means that no usable count was reported, which the reader can tell apart from a reported
  // 0.
  reply["programmes_observes"] =
      stats.programmes_observes ? nlohmann::ordered_json(*stats.programmes_observes) : nlohmann::ordered_json();
  reply["normal"] = normal;
  reply["notice"] = notice;
  reply["suspect"] = suspect;
  reply["organes"] = organes_json(stats.organes);
  reply["gels"] = gels_json(summary.gels);
  reply["accords"] = accords_json(summary.accords);
  return reply;
}

}  // namespace quorv::documents
