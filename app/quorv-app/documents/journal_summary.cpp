/*
 * Reduces a list of journal entries to figures. summarize_journal makes one pass that finds the
 * time span, collects sessions, counts verdicts per organ and groups repeated findings in maps,
 * then moves the maps into sorted lists. sum_by_key and count_key answer questions about a single
 * key, and values that hold counts go through unsigned_decimal in both the summary and the sums.
 */
#include "app/quorv-app/documents/journal_summary.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <tuple>

namespace quorv::documents {
namespace {

using journal::Entree;

// One optional "+", then ASCII digits that fit in 64 bits.
std::optional<std::uint64_t> unsigned_decimal(std::string_view text) {
  // from_chars accepts no plus sign, so one is removed first; a second one then fails the digit
  // check, as do a minus sign and a space.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for 64 bits is refused, not clamped.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void count_verdict(OrganCounts& counts, std::string_view verdict) {
  if (verdict == "notice")
    ++counts.notice;
  else if (verdict == "suspect")
    ++counts.suspect;
  else
    ++counts.normal;
}

bool finding_order(const ReportFinding& a, const ReportFinding& b) {
  const bool a_suspect = a.verdict == "suspect";
  const bool b_suspect = b.verdict == "suspect";
  if (a_suspect != b_suspect) return a_suspect;
  // Higher counts come first; organ, key and value then settle ties, so the order does not depend
  // on chance.
  if (a.nombre != b.nombre) return a.nombre > b.nombre;
  return std::tie(a.organe, a.cle, a.valeur) < std::tie(b.organe, b.cle, b.valeur);
}

}  // namespace

JournalStats summarize_journal(std::span<const Entree> entries) {
  JournalStats stats;
  // front() below needs at least one entry.
  if (entries.empty()) return stats;

  const Entree* first = &entries.front();
  const Entree* last = &entries.front();
  std::set<std::string_view> sessions;
  std::map<std::string_view, OrganCounts> organs;
  using FindingKey = std::tuple<std::string_view, std::string_view, std::string_view, std::string_view>;
  std::map<FindingKey, ReportFinding> findings;
  for (const Entree& entry : entries) {
    // Strict here and inclusive on the next line: among equal times the first entry gives the
    // start and the last gives the end.
    if (entry.ms < first->ms) first = &entry;
    if (entry.ms >= last->ms) last = &entry;
    sessions.insert(entry.session);
    if (entry.key == "event.baseline_nominal")
      if (const std::optional<std::uint64_t> count = unsigned_decimal(entry.value))
        stats.programmes_observes = std::max(stats.programmes_observes.value_or(0), *count);
    count_verdict(organs[entry.organ], entry.verdict);
    if (entry.verdict != "notice" && entry.verdict != "suspect") continue;
    // The map adds a finding when its four-part key is new. It starts with a count of 0 because
    // the increment below runs for new and repeated findings alike.
    auto [it, created] = findings.try_emplace({entry.organ, entry.verdict, entry.key, entry.value});
    if (created) it->second = {entry.organ, entry.verdict, entry.key, entry.value, 0, entry.at, entry.at};
    ++it->second.nombre;
    it->second.dernier = entry.at;
  }

  stats.debut = first->at;
  stats.fin = last->at;
  // first has the lowest time and last the highest, so the difference cannot wrap; a part of a
  // second is cut.
  stats.duree_secondes = (last->ms - first->ms) / 1000;
  stats.entrees = entries.size();
  stats.sessions = sessions.size();
  for (auto& [organ, counts] : organs) {
    counts.organe = organ;
    stats.organes.push_back(std::move(counts));
  }
  for (auto& [key, finding] : findings) stats.constats.push_back(std::move(finding));
  std::ranges::stable_sort(stats.constats, finding_order);
  return stats;
}

std::uint64_t sum_by_key(std::span<const Entree> entries, std::string_view key) {
  std::uint64_t sum = 0;
  for (const Entree& entry : entries)
    if (entry.key == key) sum += unsigned_decimal(entry.value).value_or(1);
  return sum;
}

std::uint64_t count_key(std::span<const Entree> entries, std::string_view key) {
  return static_cast<std::uint64_t>(std::ranges::count(entries, key, &Entree::key));
}

}  // namespace quorv::documents
